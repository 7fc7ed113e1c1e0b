"""The stem separation sidecar.

Started by the editor as: stems.py separate --input P --model M --out ROOT

Log lines go to standard error ("stems: ..."); the result, one stem manifest as compact JSON, is
the last line of standard output. The separation itself needs the demucs package and its model
weights in this environment; without them the result says that the model is not installed.
Nothing here ever passes filtered audio off as separated stems.
"""
import argparse
import contextlib
import hashlib
import io
import json
import os
import shutil
import socket
import sys
import wave


def log(text):
    print("stems: " + text, file=sys.stderr, flush=True)


def result(manifest):
    sys.stdout.write(json.dumps(manifest, separators=(",", ":")) + "\n")
    sys.stdout.flush()
    return 0


def failure(error, detail):
    return result({"ok": False, "error": error, "detail": detail})


def cache_key(model, path):
    st = os.stat(path)
    h = hashlib.sha256()
    h.update(model.encode("utf-8", "surrogateescape"))
    h.update(b"\0")
    h.update(os.fsencode(os.path.abspath(path)))
    h.update(b"\0")
    h.update(str(st.st_size).encode())
    h.update(b"\0")
    h.update(str(st.st_mtime_ns).encode())
    return h.hexdigest()[:16]


def cached_manifest(stems_dir):
    try:
        with open(os.path.join(stems_dir, "manifest.json"), encoding="utf-8") as f:
            m = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(m, dict) or m.get("ok") is not True:
        return None
    stems = m.get("stems")
    if not isinstance(stems, dict) or not stems:
        return None
    if not all(isinstance(p, str) and os.path.isfile(p) for p in stems.values()):
        return None
    return m


def sample_rate(path):
    try:
        with wave.open(path, "rb") as w:
            return w.getframerate()
    except (OSError, wave.Error, EOFError):
        return None


class LineEndingStream(io.TextIOBase):
    """Standard error for the model's progress bars: every carriage return ends a line, so the
    editor sees each update as it happens."""

    def __init__(self, target):
        self.target = target

    def write(self, text):
        self.target.write(text.replace("\r\n", "\n").replace("\r", "\n"))
        self.target.flush()
        return len(text)

    def flush(self):
        self.target.flush()


def is_network_error(exc):
    seen = set()
    while exc is not None and id(exc) not in seen:
        seen.add(id(exc))
        if isinstance(exc, (socket.timeout, socket.gaierror, ConnectionError, TimeoutError)):
            return True
        name = type(exc).__name__
        if name in ("URLError", "HTTPError", "ConnectTimeout", "ConnectionError"):
            return True
        exc = exc.__cause__ or exc.__context__
    return False


def write_manifest(stems_dir, manifest):
    path = os.path.join(stems_dir, "manifest.json")
    tmp = path + ".tmp-%d" % os.getpid()
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(manifest, f, separators=(",", ":"))
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def separate(args):
    model = args.model
    source = args.input
    if not os.path.exists(source):
        return failure("input not found", source)
    key = cache_key(model, source)
    stems_dir = os.path.join(args.out, "stems", key)
    hit = cached_manifest(stems_dir)
    if hit is not None:
        log("using the earlier separation in " + stems_dir)
        hit["cached"] = True
        return result(hit)

    try:
        import demucs.separate
    except Exception:  # an import error of any kind means the model is not usable here
        return failure(
            "model not installed",
            "install the demucs Python package into the sidecar environment to separate stems with " + model,
        )

    # A weights download that cannot reach the network fails instead of hanging.
    socket.setdefaulttimeout(60)
    work = os.path.join(args.out, "work", "%s-%d" % (key, os.getpid()))
    os.makedirs(work, exist_ok=True)
    log("separating with " + model)
    try:
        try:
            # Only the result line may reach standard output.
            with contextlib.redirect_stdout(sys.stderr):
                saved = sys.stderr
                sys.stderr = LineEndingStream(saved)
                try:
                    status = demucs.separate.main(["-n", model, "-o", work, source])
                finally:
                    sys.stderr = saved
        except SystemExit as e:
            status = e.code
        except Exception as e:
            if is_network_error(e):
                return failure("model not installed", "the %s weights could not be fetched: %s" % (model, e))
            return failure("separation failed", str(e) or type(e).__name__)
        if status not in (None, 0):
            return failure("separation failed", "the separation ended with status %s" % status)

        name = os.path.splitext(os.path.basename(source))[0]
        produced = os.path.join(work, model, name)
        wavs = sorted(f for f in os.listdir(produced) if f.endswith(".wav")) if os.path.isdir(produced) else []
        if not wavs:
            return failure("separation failed", "no stems were written")
        os.makedirs(stems_dir, exist_ok=True)
        stems = {}
        for f in wavs:
            target = os.path.join(stems_dir, f)
            shutil.move(os.path.join(produced, f), target)
            stems[f[: -len(".wav")]] = target
    finally:
        shutil.rmtree(work, ignore_errors=True)

    first = stems[sorted(stems)[0]]
    manifest = {
        "ok": True,
        "source": "demucs",
        "model": model,
        "cacheKey": key,
        "stemsDir": stems_dir,
        "stems": stems,
        "sampleRate": sample_rate(first),
        "stub": False,
        "cached": False,
        "error": None,
        "detail": None,
    }
    write_manifest(stems_dir, manifest)
    log("wrote %d stems to %s" % (len(stems), stems_dir))
    return result(manifest)


def main():
    parser = argparse.ArgumentParser(description="stem separation sidecar")
    sub = parser.add_subparsers(dest="command", required=True)
    sep = sub.add_parser("separate")
    sep.add_argument("--input", required=True)
    sep.add_argument("--model", default="htdemucs")
    sep.add_argument("--out", required=True)
    args = parser.parse_args()
    return separate(args)


if __name__ == "__main__":
    sys.exit(main())
