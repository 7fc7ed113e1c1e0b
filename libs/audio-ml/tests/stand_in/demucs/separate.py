"""Stand-in for demucs.separate, used by tests only.

main(["-n", MODEL, "-o", OUT, INPUT]) writes short WAV files to OUT/MODEL/{input name without
its extension}/ and prints a progress bar with carriage returns on standard error. Variables
steer it: STANDIN_DEMUCS_SLEEP (seconds to wait first), STANDIN_DEMUCS_FAIL ("exception",
"network" or "status"), STANDIN_DEMUCS_STEMS (comma-separated names; default the four), STANDIN_DEMUCS_SLOW_BYTES (a
size: inputs at least that large wait 60 seconds, for cancelling).
"""
import math
import os
import socket
import struct
import sys
import time
import wave


def _write_wav(path, freq, rate=44100, seconds=0.25):
    frames = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(8000 * math.sin(2 * math.pi * freq * i / rate))
            data += struct.pack("<hh", v, v)
        w.writeframes(bytes(data))


def main(argv):
    model = argv[argv.index("-n") + 1]
    out = argv[argv.index("-o") + 1]
    source = argv[-1]
    delay = float(os.environ.get("STANDIN_DEMUCS_SLEEP", "0"))
    slow = int(os.environ.get("STANDIN_DEMUCS_SLOW_BYTES", "0") or 0)
    if slow and os.path.getsize(source) >= slow:
        delay = 60
    if delay:
        sys.stderr.write("waiting\n")
        sys.stderr.flush()
        time.sleep(delay)
    fail = os.environ.get("STANDIN_DEMUCS_FAIL", "")
    if fail == "exception":
        raise RuntimeError("the stand-in was told to fail")
    if fail == "network":
        raise socket.timeout("timed out")
    if fail == "status":
        return 2
    names = [n for n in os.environ.get("STANDIN_DEMUCS_STEMS", "vocals,drums,bass,other").split(",") if n]
    for step in range(0, 101, 25):
        sys.stderr.write("\r%3d%%|%s|" % (step, "#" * (step // 10)))
        sys.stderr.flush()
    sys.stderr.write("\n")
    print("separated with", model)  # the real package prints to standard output too
    target = os.path.join(out, model, os.path.splitext(os.path.basename(source))[0])
    os.makedirs(target, exist_ok=True)
    for i, name in enumerate(names):
        _write_wav(os.path.join(target, name + ".wav"), 220 * (i + 1))
    return 0
