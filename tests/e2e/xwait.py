"""Waiting for a condition, and the failure the harness reports."""

import time

POLL = 0.02


class HarnessError(AssertionError):
    pass


def wait_until(predicate, timeout=5.0, message="condition", interval=POLL):
    """Polls predicate until it returns something truthy and returns that.

    message may be a callable; it gets the predicate's last value and can
    describe the state at the moment of the failure.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            text = message(value) if callable(message) else message
            raise HarnessError(f"timed out after {timeout:g} s waiting for: {text} "
                               f"(last value: {value!r})")
        time.sleep(interval)
