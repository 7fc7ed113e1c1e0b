"""The on-device media server.

Started by the editor as: media_server.py --port N --host 127.0.0.1, with ACE_STEP_MODEL_DIR
and REAL_ESRGAN_MODEL_DIR in its environment. It listens on the loopback interface only and
answers GET /health once it listens. It runs only real engines and never invents media: title
cards are rendered here with ffmpeg; music has no engine on this device.

Every child runs without a shell, in its own process group, and user text reaches it only as a
separate argument or through a temporary file, never spliced into a filter graph.
"""
import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

import uvicorn
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response
from starlette.concurrency import run_in_threadpool

CANVAS_LIMIT_SECONDS = 115
# Each engine needs most of the device's memory: one run at a time, later requests wait.
ENGINE_LOCK = threading.Lock()

PRESETS = {
    # default text position (fractions) and whether x is the text's centre
    "title": (0.5, 0.5, True),
    "lower_third": (0.06, 0.8, False),
    "caption": (0.5, 0.88, True),
}
EXITS = ("fade_out", "cut", "none")
COLOUR = re.compile(r"^(#[0-9A-Fa-f]{3}|#[0-9A-Fa-f]{6}|[A-Za-z]{3,24})$")


class Refused(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


def refuse(detail):
    raise Refused(422, detail)


def last_line(text):
    lines = [l.strip() for l in text.decode("utf-8", "replace").splitlines() if l.strip()]
    return lines[-1] if lines else "no output"


def run_child(argv, limit):
    """Runs argv in its own process group; kills the group past the limit. Answers stderr."""
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
    try:
        _, err = child.communicate(timeout=limit)
    except BaseException:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        raise
    return child.returncode, err


def integer(body, key, low, high, default=None, even=False):
    v = body.get(key, default)
    if isinstance(v, bool) or not isinstance(v, int) or v < low or v > high or (even and v % 2):
        refuse("%s must be %s integer from %d to %d" % (key, "an even" if even else "an", low, high))
    return v


def number(obj, key, low, high, default=None, what=None):
    v = obj.get(key, default)
    if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v) or v < low or v > high:
        refuse("%s must be a number from %g to %g" % (what or key, low, high))
    return float(v)


def colour(obj, key, default, what=None):
    v = obj.get(key, default)
    if not isinstance(v, str) or not COLOUR.match(v):
        refuse("%s must be a colour such as #rgb, #rrggbb or a colour name" % (what or key))
    if len(v) == 4 and v[0] == "#":  # ffmpeg reads six digits only
        v = "#" + "".join(d * 2 for d in v[1:])
    return v


def canvas_plan(body, font, folder):
    """The ffmpeg arguments of a title card; text layers are written to files in folder."""
    width = integer(body, "width", 16, 3840, even=True)
    height = integer(body, "height", 16, 3840, even=True)
    duration = number(body, "duration_seconds", 0.1, 60)
    fps = integer(body, "fps", 1, 60, default=24)
    background = colour(body, "background_color", "#ffffff")
    preset = body.get("preset")
    if preset not in PRESETS:
        refuse("preset must be one of title, lower_third, caption")
    scene_exit = body.get("scene_exit", "fade_out")
    if scene_exit not in EXITS:
        refuse("scene_exit must be one of fade_out, cut, none")
    layers = body.get("layers", [])
    if not isinstance(layers, list):
        refuse("layers must be a list")
    dx, dy, centred = PRESETS[preset]
    filters = []
    for i, layer in enumerate(layers):
        name = "layers[%d]" % i
        if not isinstance(layer, dict) or layer.get("type") not in ("text", "rect"):
            refuse("%s must be a text or rect layer" % name)
        start = number(layer, "start", 0, 60, 0, name + ".start")
        end = number(layer, "end", 0, 1e9, duration, name + ".end")
        when = "between(t\\,%.6f\\,%.6f)" % (start, end)
        if layer["type"] == "rect":
            x = number(layer, "x", 0, 1, 0, name + ".x")
            y = number(layer, "y", 0, 1, 0, name + ".y")
            w = number(layer, "w", 0, 1, 1, name + ".w")
            h = number(layer, "h", 0, 1, 0.2, name + ".h")
            c = colour(layer, "color", "#000000", name + ".color")
            filters.append("drawbox=x=%d:y=%d:w=%d:h=%d:color=%s:t=fill:enable=%s" % (
                round(x * width), round(y * height), max(1, round(w * width)), max(1, round(h * height)), c, when))
        else:
            text = layer.get("text", "")
            if not isinstance(text, str):
                refuse("%s.text must be a text" % name)
            x = number(layer, "x", 0, 1, dx, name + ".x")
            y = number(layer, "y", 0, 1, dy, name + ".y")
            size = integer(layer, "fontSize", 4, 1000, default=max(8, height // 12))
            c = colour(layer, "color", "#000000", name + ".color")
            path = os.path.join(folder, "layer%d.txt" % i)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            xe = "%.3f-text_w/2" % (x * width) if centred else "%.3f" % (x * width)
            filters.append("drawtext=fontfile=%s:textfile=%s:fontsize=%d:fontcolor=%s:x=%s:y=%.3f-text_h/2:enable=%s" % (
                font, path, size, c, xe, y * height, when))
    if scene_exit == "fade_out":
        fade = min(0.5, duration / 5)
        filters.append("fade=t=out:st=%.6f:d=%.6f:color=%s" % (duration - fade, fade, background))
    filters.append("format=yuv420p")
    out = os.path.join(folder, "out.mp4")
    argv = ["ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
            "color=c=%s:s=%dx%d:r=%d:d=%.6f" % (background, width, height, fps, duration),
            "-vf", ",".join(filters), "-frames:v", str(max(1, round(duration * fps))),
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", out]
    return argv, out


def font_file():
    try:
        found = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans"], capture_output=True, timeout=10).stdout
        path = found.decode("utf-8", "replace").strip()
    except (OSError, subprocess.SubprocessError):
        path = ""
    # The path goes into the filter graph: only a plain one is accepted.
    if not path or not re.match(r"^[A-Za-z0-9_./-]+$", path):
        path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    return path


def render_canvas(body):
    if not isinstance(body, dict):
        refuse("the request must be a JSON object")
    folder = tempfile.mkdtemp(prefix="vornelo-canvas-")
    try:
        argv, out = canvas_plan(body, font_file(), folder)
        with ENGINE_LOCK:
            try:
                code, err = run_child(argv, CANVAS_LIMIT_SECONDS)
            except subprocess.TimeoutExpired:
                raise Refused(500, "Title card rendering took longer than %d s" % CANVAS_LIMIT_SECONDS)
        if code != 0:
            raise Refused(500, "Title card rendering failed: " + last_line(err))
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="on-device media server")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    if args.host != "127.0.0.1":
        print("refusing to listen on %s: only 127.0.0.1 is served" % args.host, file=sys.stderr)
        return 2

    app = FastAPI()

    @app.get("/health")
    def health():
        return {"status": "ok"}

    @app.post("/canvas-animate")
    async def canvas_animate(request: Request):
        try:
            body = await request.json()
        except ValueError:
            return JSONResponse({"detail": "the request must be a JSON object"}, status_code=422)
        try:
            data = await run_in_threadpool(render_canvas, body)
        except Refused as e:
            return JSONResponse({"detail": e.detail}, status_code=e.status)
        return Response(content=data, media_type="video/mp4")

    @app.post("/t2m")
    def text_to_music():
        return JSONResponse({"detail": "Music generation model not installed: no music engine is available on this device."},
                            status_code=503)

    print("media server on 127.0.0.1:%d" % args.port, flush=True)
    print("music models in %s, upscaling models in %s" % (os.environ.get("ACE_STEP_MODEL_DIR", "(unset)"),
                                                         os.environ.get("REAL_ESRGAN_MODEL_DIR", "(unset)")),
          file=sys.stderr, flush=True)
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", access_log=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
