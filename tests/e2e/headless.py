"""What the end-to-end scripts that run the real program without a display share."""
import os
import signal
import subprocess
import sys
import time

# Time limits stretched for the slow (sanitizer) builds.
TIME_SCALE = max(1.0, float(os.environ.get("QB_TIME_SCALE", "1")))


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def private_env(home, temp):
    """The environment of a program with `home` as its HOME (with a Desktop and a private runtime
    folder made in it), `temp` as TEMP, and no display, so that it runs on the offscreen platform."""
    os.makedirs(os.path.join(home, "Desktop"), exist_ok=True)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, TEMP=temp)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    return env


def stop_with_sigterm(app):
    """Ends `app` as a terminal's kill does and returns its exit code; fails when it is still running
    10 s later."""
    app.send_signal(signal.SIGTERM)
    try:
        return app.wait(timeout=10 * TIME_SCALE)
    except subprocess.TimeoutExpired:
        fail("still running 10 s after SIGTERM")
