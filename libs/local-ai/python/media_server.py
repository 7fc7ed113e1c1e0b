"""The on-device media server.

Started by the editor as: media_server.py --port N --host 127.0.0.1, with ACE_STEP_MODEL_DIR
and REAL_ESRGAN_MODEL_DIR in its environment, the start's token in VORNELO_SERVER_TOKEN and the
bound socket as descriptor 3 (see local_server.py). It serves the loopback interface only, only
requests that carry the token, and answers GET /health once it listens. It runs only real engines and never invents media: images
come from the image model's own `sd` program and upscaling from `realesrgan-ncnn-vulkan`, each
found beside its model files; title cards are rendered here with ffmpeg; music has no engine on
this device. Models are looked for in the models directory (the parent of ACE_STEP_MODEL_DIR),
then in $HOME/.cache/zephrak/models.

Every child runs without a shell, in its own process group, and user text reaches it only as a
separate argument or through a temporary file, never spliced into a filter graph.
"""
import argparse
import asyncio
import base64
import binascii
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response
from starlette.concurrency import run_in_threadpool

from local_server import dies_with_this_thread, require_token, serve, start_token

CANVAS_LIMIT_SECONDS = 115
IMAGE_LIMIT_SECONDS = 880
UPSCALE_LIMIT_SECONDS = 1780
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
IMAGE_MISSING = ("Image generation model not installed: no `sd` program beside the model files. "
                 "Download the Image generation model in Settings.")
UPSCALE_MISSING = ("Upscaling model not installed: no `realesrgan-ncnn-vulkan` program beside the model files. "
                   "Download the Upscaling model in Settings.")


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


class Abandoned(Exception):
    """The client went away: the run was stopped."""


def run_child(argv, limit, cancel=None, cwd=None):
    """Runs argv in its own process group; kills the group past the limit or when cancel is set.
    Answers the exit code and standard error."""
    child = subprocess.Popen(dies_with_this_thread(argv), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=True, cwd=cwd)
    deadline = time.monotonic() + limit
    try:
        while True:
            try:
                _, err = child.communicate(timeout=0.25)
                return child.returncode, err
            except subprocess.TimeoutExpired:
                if cancel is not None and cancel.is_set():
                    raise Abandoned()
                if time.monotonic() > deadline:
                    raise
    except BaseException:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.communicate()
        raise


class EngineTurn:
    """One engine run at a time: later requests wait their turn, or leave the queue when abandoned."""

    def __init__(self, cancel):
        self.cancel = cancel

    def __enter__(self):
        while not ENGINE_LOCK.acquire(timeout=0.25):
            if self.cancel is not None and self.cancel.is_set():
                raise Abandoned()
        return self

    def __exit__(self, *exc):
        ENGINE_LOCK.release()
        return False


def checked_run(argv, limit, cancel, what, cwd=None):
    """A run whose failure is a 500 naming what failed and the last line of its error output."""
    try:
        code, err = run_child(argv, limit, cancel, cwd)
    except subprocess.TimeoutExpired:
        raise Refused(500, "%s took longer than %d s" % (what, limit))
    except OSError as e:
        raise Refused(500, "%s failed: %s" % (what, e.strerror or e))
    if code != 0:
        raise Refused(500, "%s failed: %s" % (what, last_line(err)))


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


_COLOUR_NAMES = None


def colour_names():
    """The colour names ffmpeg itself knows (case does not matter to it), read once."""
    global _COLOUR_NAMES
    if _COLOUR_NAMES is None:
        names = set()
        try:
            out = subprocess.run(["ffmpeg", "-hide_banner", "-colors"], capture_output=True, timeout=20).stdout
            for line in out.decode("utf-8", "replace").splitlines():
                parts = line.split()
                if len(parts) == 2 and re.match(r"^#[0-9A-Fa-f]{6}$", parts[1]) and parts[0].isalpha():
                    names.add(parts[0].lower())
        except (OSError, subprocess.SubprocessError):
            pass
        _COLOUR_NAMES = names
    return _COLOUR_NAMES


def colour(obj, key, default, what=None):
    v = obj.get(key, default)
    if (not isinstance(v, str) or not COLOUR.match(v)
            or (not v.startswith("#") and v.lower() not in colour_names())):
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


def render_canvas(body, cancel=None):
    if not isinstance(body, dict):
        refuse("the request must be a JSON object")
    folder = tempfile.mkdtemp(prefix="vornelo-canvas-")
    try:
        argv, out = canvas_plan(body, font_file(), folder)
        with EngineTurn(cancel):
            checked_run(argv, CANVAS_LIMIT_SECONDS, cancel, "Title card rendering")
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# The model places: the models directory, then the home cache.
def model_places():
    places = []
    ace = os.environ.get("ACE_STEP_MODEL_DIR", "")
    if ace:
        places.append(os.path.dirname(os.path.abspath(ace)))
    home = os.environ.get("HOME", "")
    if home:
        places.append(os.path.join(home, ".cache", "zephrak", "models"))
    return places


def executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def image_engine():
    """The `sd` beside the first image model's files, with that model's file arguments."""
    for place in model_places():
        gguf = os.path.join(place, "flux-klein-gguf")
        diffusion = os.path.join(gguf, "flux-2-klein-4b-Q4_0.gguf")
        encoder = os.path.join(gguf, "qwen_3_4b_Q4_0.gguf")
        if os.path.isfile(diffusion) and os.path.isfile(encoder) and executable(os.path.join(gguf, "sd")):
            return os.path.join(gguf, "sd"), ["--diffusion-model", diffusion, "--llm", encoder]
        folder = os.path.join(place, "flux-klein")
        if (all(os.path.isdir(os.path.join(folder, d)) for d in ("transformer", "qwen3", "models-dir"))
                and executable(os.path.join(folder, "sd"))):
            return os.path.join(folder, "sd"), ["-m", folder]
    return None


def upscale_engine():
    dirs = []
    if os.environ.get("REAL_ESRGAN_MODEL_DIR"):
        dirs.append(os.environ["REAL_ESRGAN_MODEL_DIR"])
    home = os.environ.get("HOME", "")
    if home:
        dirs.append(os.path.join(home, ".cache", "zephrak", "models", "real-esrgan"))
    for d in dirs:
        program = os.path.join(d, "realesrgan-ncnn-vulkan")
        if executable(program):
            return program, d
    return None


def side(body, key):
    v = body.get(key)
    if isinstance(v, bool) or not isinstance(v, int) or v < 16 or v > 4096:
        refuse("%s must be an integer from 16 to 4096" % key)
    return v


def generate_image(body, with_reference, cancel=None):
    if not isinstance(body, dict):
        refuse("the request must be a JSON object")
    prompt = body.get("prompt")
    if not isinstance(prompt, str):
        refuse("prompt must be a text")
    width, height = side(body, "width"), side(body, "height")
    strength = 0.4
    reference = None
    if with_reference:
        s = body.get("denoising_strength")
        if s is not None:
            if isinstance(s, bool) or not isinstance(s, (int, float)) or not math.isfinite(s) or s < 0 or s > 1:
                refuse("denoising_strength must be a number from 0 to 1")
            strength = float(s)
        try:
            reference = base64.b64decode(body.get("image_base64") or "", validate=True)
        except (binascii.Error, TypeError, ValueError):
            raise Refused(422, "image_base64 is not a valid image")
        if not reference:
            raise Refused(422, "image_base64 is not a valid image")
    engine = image_engine()
    if engine is None:
        raise Refused(503, IMAGE_MISSING)
    program, model_args = engine
    folder = tempfile.mkdtemp(prefix="vornelo-image-")
    try:
        argv = [program] + model_args + ["-p", prompt, "-W", str(width), "-H", str(height), "-o", "OUT.png"]
        if reference is not None:
            raw = os.path.join(folder, "reference")
            with open(raw, "wb") as f:
                f.write(reference)
            try:
                code, _ = run_child(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", "file:" + raw, "-frames:v", "1",
                                     os.path.join(folder, "IN.png")], 60, cancel)
            except subprocess.TimeoutExpired:
                code = 1
            if code != 0:
                raise Refused(422, "image_base64 is not a valid image")
            argv += ["-i", "IN.png", "--strength", repr(strength)]
        with EngineTurn(cancel):
            checked_run(argv, IMAGE_LIMIT_SECONDS, cancel, "Image generation", cwd=folder)
        out = os.path.join(folder, "OUT.png")
        if not os.path.isfile(out):
            raise Refused(500, "Image generation failed: the engine wrote no picture")
        jpeg = os.path.join(folder, "OUT.jpg")
        checked_run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", "file:" + out, "-frames:v", "1", "-q:v", "2",
                     jpeg], 120, cancel, "Image generation")
        with open(jpeg, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def probe(path):
    """Width, height, frame rate text and whether there is audio, from ffprobe."""
    try:
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height,r_frame_rate",
                              "-of", "json", "file:" + path], capture_output=True, timeout=60)
        streams = json.loads(out.stdout.decode("utf-8", "replace") or "{}").get("streams", [])
    except (OSError, subprocess.SubprocessError, ValueError):
        streams = []
    video = next((s for s in streams if s.get("codec_type") == "video" and s.get("width")), None)
    if video is None:
        raise Refused(422, "Upscale input has no picture: " + path)
    audio = any(s.get("codec_type") == "audio" for s in streams)
    return int(video["width"]), int(video["height"]), video.get("r_frame_rate") or "25", audio


def agent_dir():
    """The shell's private agent folder, worked out as the shell does."""
    run = os.environ.get("XDG_RUNTIME_DIR", "")
    if run.startswith("/"):
        try:
            st = os.lstat(run)
            if (os.path.isdir(run) and not os.path.islink(run) and st.st_uid == os.geteuid()
                    and (st.st_mode & 0o077) == 0):
                d = os.path.join(run, "zephrak-agent")
                os.makedirs(d, mode=0o700, exist_ok=True)
                return d
        except OSError:
            pass
    base = os.environ.get("TMPDIR") or "/tmp"
    d = os.path.join(base, "zephrak-agent-%d" % os.geteuid())
    os.makedirs(d, mode=0o700, exist_ok=True)
    st = os.lstat(d)
    if not os.path.isdir(d) or os.path.islink(d) or st.st_uid != os.geteuid():
        raise Refused(500, "Upscaling failed: no private folder for the result")
    os.chmod(d, 0o700)
    return d


def reserve_output(input_path, scale, ext):
    """A new file beside the input (else in the agent folder), never an existing one: the name is
    taken by creating it, with the input's permissions at most, so that an upscaled copy is
    never readable by anyone who could not read the original."""
    mode = os.stat(input_path).st_mode & 0o666
    stem = os.path.splitext(os.path.basename(input_path))[0]
    folders = [os.path.dirname(os.path.abspath(input_path))]
    for folder in folders + [None]:
        if folder is None:
            folder = agent_dir()
        n = 1
        while True:
            name = "%s-upscaled-%dx%s%s" % (stem, scale, "" if n == 1 else "-%d" % n, ext)
            path = os.path.join(folder, name)
            try:
                os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode))
                return path
            except FileExistsError:
                n += 1
            except OSError:
                break  # this folder cannot be written: the next one
    raise Refused(500, "Upscaling failed: nowhere to write the result")


def upscale(body, cancel=None):
    if not isinstance(body, dict):
        refuse("the request must be a JSON object")
    path = body.get("input_path")
    scale = body.get("scale")
    kind = body.get("kind")
    if not isinstance(path, str) or not path:
        refuse("input_path must be a text")
    if isinstance(scale, bool) or not isinstance(scale, int) or scale < 2 or scale > 4:
        refuse("scale must be 2, 3 or 4")
    if kind not in ("image", "video"):
        refuse("kind must be image or video")
    if kind == "video" and scale != 2:
        refuse("videos are upscaled 2x only")
    # Checked again here: the file may have gone since the command looked. One answer whether
    # it is missing or unreadable, so that it never tells whether a private path exists.
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise Refused(422, "Upscale input is not a readable file: " + path)
    engine = upscale_engine()
    if engine is None:
        raise Refused(503, UPSCALE_MISSING)
    program, model_dir = engine
    width, height, rate, audio = probe(path)
    folder = tempfile.mkdtemp(prefix="vornelo-upscale-")
    target = None
    try:
        engine_argv = lambda src, dst: [program, "-i", src, "-o", dst, "-s", "4", "-n", "realesrgan-x4plus",
                                        "-m", model_dir]
        resize = "scale=%d:%d:flags=lanczos" % (width * scale, height * scale)
        if kind == "image":
            source = os.path.join(folder, "IN.png")
            checked_run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", "file:" + path, "-frames:v", "1", source],
                        120, cancel, "Upscaling")
            result = os.path.join(folder, "OUT.png")
            with EngineTurn(cancel):
                checked_run(engine_argv(source, result), UPSCALE_LIMIT_SECONDS, cancel, "Upscaling")
            if not os.path.isfile(result):
                raise Refused(500, "Upscaling failed: the engine wrote no picture")
            target = reserve_output(path, scale, ".png")
            if scale == 4:
                shutil.copyfile(result, target)
            else:
                checked_run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", result, "-vf", resize, "-f", "image2",
                             "-c:v", "png", target], 300, cancel, "Upscaling")
        else:
            frames, big = os.path.join(folder, "frames"), os.path.join(folder, "big")
            os.mkdir(frames)
            os.mkdir(big)
            checked_run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-i", "file:" + path, "-map", "0:v:0",
                         "-fps_mode", "passthrough", os.path.join(frames, "%08d.png")], 600, cancel, "Upscaling")
            with EngineTurn(cancel):
                checked_run(engine_argv(frames, big), UPSCALE_LIMIT_SECONDS, cancel, "Upscaling")
            target = reserve_output(path, scale, ".mp4")
            argv = ["ffmpeg", "-hide_banner", "-nostdin", "-y", "-framerate", rate, "-i", os.path.join(big, "%08d.png"),
                    "-i", "file:" + path, "-map", "0:v:0"]
            if audio:
                argv += ["-map", "1:a", "-c:a", "copy"]
            argv += ["-vf", resize, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4",
                     target]
            checked_run(argv, 900, cancel, "Upscaling")
        done, target = target, None
        return done
    finally:
        if target is not None:  # a failure leaves no half-written result behind
            try:
                os.remove(target)
            except OSError:
                pass
        shutil.rmtree(folder, ignore_errors=True)


async def guarded(request, work, *args):
    """Runs the blocking work in a thread; a client that goes away stops its children."""
    cancel = threading.Event()
    task = asyncio.ensure_future(run_in_threadpool(work, *args, cancel))
    try:
        while True:
            done, _ = await asyncio.wait({task}, timeout=1.0)
            if done:
                return task.result()
            if await request.is_disconnected():
                cancel.set()
    except BaseException:
        cancel.set()
        raise


async def json_body(request):
    try:
        return await request.json()
    except ValueError:
        return None


def main():
    parser = argparse.ArgumentParser(description="on-device media server")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    token = start_token(args.host)
    if token is None:
        return 2

    app = FastAPI()
    require_token(app, token)

    @app.get("/health")
    def health():
        return {"status": "ok"}

    async def answer(request, work, *args, media_type=None):
        body = await json_body(request)
        try:
            data = await guarded(request, work, body, *args)
        except Refused as e:
            return JSONResponse({"detail": e.detail}, status_code=e.status)
        except Abandoned:
            return JSONResponse({"detail": "request abandoned"}, status_code=499)
        if media_type is None:
            return JSONResponse({"output_path": data})
        return Response(content=data, media_type=media_type)

    @app.post("/canvas-animate")
    async def canvas_animate(request: Request):
        return await answer(request, render_canvas, media_type="video/mp4")

    @app.post("/t2i")
    async def text_to_image(request: Request):
        return await answer(request, generate_image, False, media_type="image/jpeg")

    @app.post("/i2i")
    async def image_to_image(request: Request):
        return await answer(request, generate_image, True, media_type="image/jpeg")

    @app.post("/upscale")
    async def upscale_file(request: Request):
        return await answer(request, upscale)

    @app.post("/t2m")
    def text_to_music():
        return JSONResponse({"detail": "Music generation model not installed: no music engine is available on this device."},
                            status_code=503)

    print("media server on 127.0.0.1:%d" % args.port, flush=True)
    print("music models in %s, upscaling models in %s" % (os.environ.get("ACE_STEP_MODEL_DIR", "(unset)"),
                                                         os.environ.get("REAL_ESRGAN_MODEL_DIR", "(unset)")),
          file=sys.stderr, flush=True)
    serve(app, args.port, "info")
    return 0


if __name__ == "__main__":
    sys.exit(main())
