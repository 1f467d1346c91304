"""Enrolment, verification, listing and removal on real speech."""

import json
import os
import subprocess
from pathlib import Path

import pytest

import vocaproof
from conftest import speech


def stems(names):
    return [Path(n).stem for n in names]


def vox_json(*args):
    """The last object `vox --json` prints, without its "command"."""
    run = subprocess.run([os.environ.get("VP_VOX_PROGRAM", "vox"), "--json", *args], capture_output=True, text=True)
    result = json.loads(run.stdout.splitlines()[-1])
    del result["command"]
    return result

TAKES = ["demo-abouttotry", "demo-moreinfo", "vm-options"]


def test_enrols_verifies_lists_and_removes_a_user(home, probe):
    kit = vocaproof.Kit()
    results = kit.enrol("alice", [speech(t) for t in TAKES])
    assert [r.outcome for r in results] == ["enrolled"] * 3, [r.dict() for r in results]
    assert results[0].v is None and results[1].v is not None
    assert results[1].dict() == {"user": "alice", "file": speech(TAKES[1]), "enrolled": True, "name": results[1].name,
                                 "V": results[1].v, "limit": 80.0}
    assert kit.users() == ["alice"]
    info = kit.user("alice")
    assert stems(r.name for r in info.recordings) == stems(r.name for r in results)

    r = kit.verify("alice", probe)
    assert r.user == "alice" and r.file == probe and r.scorer == "calibrated" and r.reason == ""
    assert r.score is not None and r.accepted == (r.score >= r.threshold)
    assert abs(r.kit_score - (5 * r.v + r.t) / 6) < 1e-6
    assert r.enrol_recordings == 3 and r.test_seconds > 10
    assert (r.dict()["score"], r.dict()["V"], r.dict()["T"]) == (r.kit_score, r.v, r.t)

    by_kit = kit.verify("alice", probe, scorer="kit")
    assert by_kit.scorer == "kit" and by_kit.score == by_kit.kit_score == r.kit_score
    # dict() is what vox prints for the same verification, and for the user.
    assert by_kit.dict() == vox_json("verify", "alice", probe, "--scorer", "kit")
    assert r.dict() == vox_json("verify", "alice", probe)
    assert info.dict() == vox_json("users")
    assert kit.verify("alice", probe, scorer="kit", threshold=0).accepted

    # A refusal is a result, not an exception.
    replay = kit.verify("alice", speech(TAKES[1]))
    assert not replay.accepted and replay.reason
    assert replay.dict() == vox_json("verify", "alice", speech(TAKES[1]))
    again = kit.enrol("alice", [speech(TAKES[2])])
    assert again[0].outcome == "refused" and again[0].reason and not again[0].enrolled

    kit.remove("alice", results[1].name)
    assert stems(r.name for r in kit.user("alice").recordings) == stems([results[0].name, results[2].name])
    kit.remove("alice")
    assert kit.users() == []


def test_kits_on_the_same_folder_see_the_same_users(home, tmp_path):
    folder = tmp_path / "elsewhere" / "Vocaproof"  # the engine's working folder keeps its name
    vocaproof.Kit(folder).enrol("bob", [speech(TAKES[0])])
    other = vocaproof.Kit(folder=str(folder))
    assert other.users() == ["bob"] and other.working_folder == str(folder)
    assert vocaproof.Kit().users() == []


def test_evaluates_a_trial_list_as_vox_does(home, tmp_path):
    # Two speakers: Allison (English) and Armelle (French, GSM converted to WAV by sox).
    french = Path("/usr/share/asterisk/sounds/fr")
    for prompt in ["vm-options", "conf-usermenu"]:
        subprocess.run(["sox", str(french / f"{prompt}.gsm"), "-r", "8000", "-b", "16", "-c", "1",
                        str(tmp_path / f"armelle-{prompt}.wav")], check=True)
    allison = f"{speech(TAKES[0])},{speech(TAKES[1])}"
    trials = tmp_path / "trials.tsv"
    trials.write_text(f"{allison}\t{speech('conf-usermenu')}\ttarget\n"
                      f"{allison}\tarmelle-vm-options.wav\tnontarget\n"
                      f"armelle-vm-options.wav\tarmelle-conf-usermenu.wav\ttarget\n"
                      f"armelle-vm-options.wav\t{speech('conf-usermenu')}\tnontarget\n")
    kit = vocaproof.Kit()
    kit.enrol("alice", [speech(TAKES[2])])
    before = kit.user("alice").dict()

    tasks = []
    report = kit.evaluate(trials, progress=lambda task, percent: tasks.append(task) or True)
    assert (report.targets, report.nontargets, report.enrolments) == (2, 2, 2)
    assert "trial 4/4" in tasks
    assert [t.line for t in report.trials] == [1, 2, 3, 4]
    # Each scorer's rates at its threshold count the trials its scores accept.
    for rates in report.scorers:
        assert rates.error == ""
        scores = [getattr(t, rates.scorer) for t in report.trials]
        accepted = [s is not None and s >= rates.at_threshold.threshold for s in scores]
        targets = [t.target for t in report.trials]
        assert rates.at_threshold.miss == sum(t and not a for t, a in zip(targets, accepted)) / 2
        assert rates.at_threshold.false_alarm == sum(a and not t for t, a in zip(targets, accepted)) / 2
        assert 0 <= rates.eer <= 1
    # dict() is what vox prints for the same list; the kit's users are untouched.
    assert report.dict() == vox_json("evaluate", str(trials))
    assert kit.users() == ["alice"] and kit.user("alice").dict() == before

    with pytest.raises(vocaproof.Error) as raised:
        kit.evaluate(trials, progress=lambda task, percent: False)
    assert raised.value.kind == "cancelled"
