"""The installed package finds the installed kit from its own folder."""

import os
import subprocess
import sys

import pytest

from conftest import speech


def test_the_installed_package_opens_a_kit_and_enrols(home, tmp_path):
    build = os.environ.get("VP_BUILD_DIR")
    if not build:
        pytest.skip("VP_BUILD_DIR names no build to install")
    prefix = tmp_path / "prefix with space"
    # cmake itself runs without the sanitizer's runtime that the tests preload for the extension.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True, env=plain)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VOCAPROOF_MODULE_DIR")}
    env["PYTHONPATH"] = str(prefix / os.environ["VP_PYTHON_SITE"])
    child = ("import sys, vocaproof; print(vocaproof.__file__); "
             "print(vocaproof.Kit().enrol('alice', [sys.argv[1]])[0].outcome)")
    run = subprocess.run([sys.executable, "-c", child, speech("demo-abouttotry")], env=env, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [str(prefix / os.environ["VP_PYTHON_SITE"] / "vocaproof" / "__init__.py"),
                                       "enrolled"]
