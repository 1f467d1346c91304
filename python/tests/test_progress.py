"""Progress callbacks, stopping a call, and Ctrl-C."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

import vocaproof
from conftest import LONG_PROMPTS, speech


def test_progress_is_reported_and_false_stops_the_enrolment(home):
    kit = vocaproof.Kit()
    reports = []
    kit.enrol("alice", [speech(LONG_PROMPTS[0])], progress=lambda task, percent: reports.append((task, percent)))
    assert reports and all(isinstance(t, str) and -1 <= p <= 100 for t, p in reports)

    with pytest.raises(vocaproof.Error) as raised:
        kit.enrol("bob", [speech(p) for p in LONG_PROMPTS[1:3]], progress=lambda task, percent: False)
    assert raised.value.kind == "cancelled"
    assert "bob" not in kit.users() or len(kit.user("bob").recordings) < 2


def test_an_exception_in_the_callback_stops_the_call_and_reaches_the_caller(home, probe):
    kit = vocaproof.Kit()
    kit.enrol("alice", [speech(LONG_PROMPTS[0])])

    def fail(task, percent):
        raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        kit.verify("alice", probe, progress=fail)
    assert len(kit.user("alice").recordings) == 1


def test_ctrl_c_interrupts_an_enrolment_cleanly(home):
    # A separate interpreter, interrupted as a terminal's Ctrl-C would: SIGINT
    # once the kit is at work, with no Python code of the caller running.
    child = textwrap.dedent("""
        import sys, vocaproof
        kit = vocaproof.Kit()
        started = []
        def progress(task, percent):
            if not started:
                started.append(1)
                print("working", flush=True)
        try:
            kit.enrol("carol", sys.argv[1:], progress=progress)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(3)
        """)
    recordings = [speech(p) for p in LONG_PROMPTS]
    with subprocess.Popen([sys.executable, "-c", child, *recordings], stdout=subprocess.PIPE, text=True,
                          env=os.environ) as process:
        assert process.stdout.readline() == "working\n"
        process.send_signal(signal.SIGINT)
        rest = process.stdout.read()
        assert process.wait() == 3, rest
    assert rest == "interrupted\n"
    kit = vocaproof.Kit()
    assert "carol" not in kit.users() or len(kit.user("carol").recordings) < len(recordings)
