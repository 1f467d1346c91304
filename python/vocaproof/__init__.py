"""The Vocaproof speaker-verification kit.

    import vocaproof
    kit = vocaproof.Kit()                                  # the user's own kit, as vox uses it
    for r in kit.enrol("alice", ["take1.wav", "take2.wav"]):
        print(r.file, r.outcome, r.reason)
    r = kit.verify("alice", "probe.wav")
    print(r.accepted, r.score, r.scorer, r.threshold)
    feats = vocaproof.features("probe.wav")                # numpy array, frames x 45

Results are plain objects with attributes and a dict() of the fields `vox --json` prints.
A refusal is a result; failures raise FileNotFoundError, PermissionError, ValueError or
vocaproof.Error. Long calls release the GIL and stop cleanly on Ctrl-C.
"""

from ._vocaproof import (
    Error,
    EnrolResult,
    EvaluationReport,
    ImportReport,
    Kit,
    OperatingPoint,
    RecordingInfo,
    ScorerRates,
    TrialResult,
    UserInfo,
    VerifyResult,
    features,
)

__all__ = [
    "Error",
    "EnrolResult",
    "EvaluationReport",
    "ImportReport",
    "Kit",
    "OperatingPoint",
    "RecordingInfo",
    "ScorerRates",
    "TrialResult",
    "UserInfo",
    "VerifyResult",
    "features",
]

# The classes belong to the package's interface, not to its extension.
for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
del _name
