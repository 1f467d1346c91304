"""Threads verifying at once, each with its own Kit."""

from concurrent.futures import ThreadPoolExecutor

import vocaproof
from conftest import LONG_PROMPTS, speech


def test_threads_verify_at_once(home, probe):
    vocaproof.Kit().enrol("alice", [speech(p) for p in LONG_PROMPTS[:2]])
    alone = vocaproof.Kit().verify("alice", probe).dict()

    def verify(_):
        return vocaproof.Kit().verify("alice", probe).dict()

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(verify, range(4)))
    assert results == [alone] * 4
