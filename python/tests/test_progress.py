"""Progress callbacks, stopping a call, and Ctrl-C."""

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
    # A separate interpreter, sent SIGINT as a terminal's Ctrl-C would, by a
    # thread that waits for the kit's first progress report. The callback is a
    # queue's put, which runs no Python code in which the signal's handler
    # could raise: the call itself must notice the signal.
    child = textwrap.dedent("""
        import os, queue, signal, sys, threading, vocaproof
        kit = vocaproof.Kit()
        reports = queue.SimpleQueue()
        def interrupt():
            reports.get()
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        try:
            kit.enrol("carol", sys.argv[1:], progress=reports.put)
        except KeyboardInterrupt:
            sys.exit(3)
        """)
    recordings = [speech(p) for p in LONG_PROMPTS]
    run = subprocess.run([sys.executable, "-c", child, *recordings], capture_output=True, text=True)
    assert run.returncode == 3, run.stdout + run.stderr
    kit = vocaproof.Kit()
    assert "carol" not in kit.users() or len(kit.user("carol").recordings) < len(recordings)
