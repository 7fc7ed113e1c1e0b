// One frame of a media file for the panels' tools: ffmpeg into a temporary file, read back.
import { clipFiles } from "./analysis.js";

const MAX_SIDE = 320;

// One RGBA frame of the file at `seconds`, at most 320 pixels on its longer side (the
// sampling road of scene detection: ffmpeg into a temporary file, read back), at its
// display aspect: a camera's pixels are not always square.
async function grabFrame(api, path, seconds) {
  const C = clipFiles;
  const tmp = await api.invoke("write_temp_media", { bytes: [], ext: "rgba" });
  const cmd = "ffmpeg -y -nostdin -ss " + Math.max(0, seconds).toFixed(3) + " -i " + C.shellQuote(path) +
    " -an -frames:v 1 -vf scale=iw*sar:ih,scale=" + MAX_SIDE + ":" + MAX_SIDE + ":force_original_aspect_ratio=decrease -f rawvideo -pix_fmt rgba " + C.shellQuote(tmp);
  const out = await api.invoke("execute_ffmpeg", { payload: { command: cmd } });
  if (!out.success) throw new Error("ffmpeg failed: " + String(out.stderr).slice(-300));
  const size = /rawvideo.*?, (\d+)x(\d+)/.exec(out.stderr);
  if (!size) throw new Error("could not read the frame size from ffmpeg");
  const w = Number(size[1]), h = Number(size[2]);
  const bytes = C.bytesOf(await api.invoke("read_temp_media", { path: tmp }));
  if (bytes.length < w * h * 4) throw new Error("no frame at " + seconds.toFixed(2) + " s");
  return { rgba: bytes.subarray(0, w * h * 4), width: w, height: h, seconds };
}

export { grabFrame };
