#!/usr/bin/env python3
"""What the Python binding adds to the C++ kit library.

    python3 bench/python_binding_bench.py [BUILD_DIR]      # default build-rel (scripts/bench.sh's)

(a) verify: vocaproof.Kit.verify of a 10 s recording against kit_verify_baseline's Kit::Verify of the
    same recording, same user, same working folder (goal: at most 2 % more);
(b) features: vocaproof.features of 60 s of speech against frontend_bench's BM_Extract/60, the
    engine's own extraction of a 60 s recording (goal: under 1.2 x).

Recordings are 16-bit mono 22050 Hz speech made with sox from the prompts of Debian's
asterisk-core-sounds-en-wav, like the benchmark programs' own. Medians of wall-clock and
processor time; the machine should be otherwise idle.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROMPTS = Path("/usr/share/asterisk/sounds/en_US_f_Allison")
VERIFY_GOAL = 1.02
FEATURES_GOAL = 1.2
REPETITIONS = 9


def make_speech(path: Path, seconds: int, skip: int) -> None:
    prompts = sorted(str(p) for p in PROMPTS.glob("*.wav"))
    subprocess.run(["sox", *prompts, "-r", "22050", "-b", "16", "-c", "1", str(path), "trim", str(skip),
                    str(seconds)], check=True)


def timed(call, repetitions=REPETITIONS):
    """Medians of wall-clock and processor time, in milliseconds."""
    call()  # warm: the first call loads modules and designs the resampler's filter
    wall, cpu = [], []
    for _ in range(repetitions):
        w, c = time.perf_counter(), time.process_time()
        call()
        wall.append((time.perf_counter() - w) * 1000)
        cpu.append((time.process_time() - c) * 1000)
    return statistics.median(wall), statistics.median(cpu)


def benchmark_medians(program: Path, args: list[str], scratch: Path):
    """The median wall-clock and processor times of the program's one benchmark, in milliseconds."""
    out = scratch / f"{program.name}.json"
    subprocess.run([str(program), *args, f"--benchmark_repetitions={REPETITIONS}",
                    "--benchmark_report_aggregates_only=true", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
    for b in json.loads(out.read_text())["benchmarks"]:
        if b.get("aggregate_name") == "median":
            return b["real_time"], b["cpu_time"]
    raise RuntimeError(f"{program.name}: no median in its output")


def main() -> int:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "build-rel").resolve()
    site = next(build.glob("lib/python3*/**/vocaproof/__init__.py"), None)
    if site is None:
        print(f"no vocaproof package in {build}", file=sys.stderr)
        return 1
    sys.path.insert(0, str(site.parent.parent))
    import vocaproof

    with tempfile.TemporaryDirectory(prefix="vp_python_bench_") as scratch:
        scratch = Path(scratch)
        for name in ("VOCAPROOF_SYSTEM_DIR", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            os.environ[name] = str(scratch)
        os.environ["VOCAPROOF_CLASS_REGISTRY"] = str(scratch / "classes.xml")
        enrol, probe, long = scratch / "enrol.wav", scratch / "probe.wav", scratch / "speech_60s.wav"
        make_speech(enrol, 10, 60)
        make_speech(probe, 10, 0)
        make_speech(long, 60, 0)

        # The user's kit in the scratch folder, set up as vox sets it up.
        subprocess.run([str(build / "bin" / "vox"), "--quiet", "setup"], check=True)
        folder = scratch / "Vocaproof"
        kit = vocaproof.Kit()
        outcome = kit.enrol("bench", [str(enrol)])[0]
        if not outcome.enrolled:
            print(f"enrolment refused: {outcome.reason}", file=sys.stderr)
            return 1
        py_verify = timed(lambda: kit.verify("bench", probe))
        cpp_verify = benchmark_medians(build / "bench" / "kit_verify_baseline", [
            "--folder", str(folder), "--user", "bench", "--recording", str(probe),
            "--module-folder", str(build / "lib" / "vocaproof"),
            "--model-list", str(build / "share" / "vocaproof" / "ml1.text")], scratch)
        py_features = timed(lambda: vocaproof.features(long))
        cpp_features = benchmark_medians(build / "bench" / "frontend_bench", ["--benchmark_filter=^BM_Extract/60/"], scratch)

    print(f"{'':28}{'wall ms':>10}{'cpu ms':>10}")
    for label, (wall, cpu) in [("Kit::Verify (C++)", cpp_verify), ("Kit.verify (Python)", py_verify),
                               ("engine extraction, 60 s", cpp_features), ("features(), 60 s", py_features)]:
        print(f"{label:28}{wall:10.1f}{cpu:10.1f}")
    verify_ratio = py_verify[1] / cpp_verify[1]
    features_ratio = py_features[1] / cpp_features[1]
    print(f"verify: Python / C++ = {verify_ratio:.4f} (cpu; wall {py_verify[0] / cpp_verify[0]:.4f}); "
          f"goal <= {VERIFY_GOAL}")
    print(f"features: Python / engine = {features_ratio:.3f} (cpu; wall {py_features[0] / cpp_features[0]:.3f}); "
          f"goal < {FEATURES_GOAL}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
