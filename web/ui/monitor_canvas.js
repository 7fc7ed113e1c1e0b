// The monitor's canvas: the size a frame is asked at, and a frame's bytes (width and height as
// little-endian 32-bit numbers, then the RGBA rows) put onto it.

// The monitor's size, the canvas's aspect kept, never above the canvas: in device pixels when
// `full`, else in the page's own pixels (while playing, a frame in time beats a sharp one).
function outputSize(canvas, project, full) {
  const size = project && project.settings && project.settings.canvasSize;
  const cw = size && size.width > 0 ? size.width : 1920, ch = size && size.height > 0 ? size.height : 1080;
  const dpr = full ? self.devicePixelRatio || 1 : 1;
  const bw = (canvas.clientWidth || canvas.width) * dpr, bh = (canvas.clientHeight || canvas.height) * dpr;
  const k = Math.min(1, bw / cw, bh / ch);
  return { width: Math.max(1, Math.round(cw * k)), height: Math.max(1, Math.round(ch * k)) };
}

// The frame's bytes onto the canvas (device pixels), aspect kept: put as they are when they
// fit the canvas pixel for pixel, else scaled once from a bitmap of them. Answers the frame's
// own size.
async function drawFrame(canvas, buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < 8) throw new Error("The frame answer has the wrong size.");
  const view = new DataView(buffer);
  const w = view.getUint32(0, true), h = view.getUint32(4, true);
  if (buffer.byteLength !== 8 + w * h * 4 || !w || !h) throw new Error("The frame answer has the wrong size.");
  const image = new ImageData(new Uint8ClampedArray(buffer, 8, w * h * 4), w, h);
  const dpr = self.devicePixelRatio || 1;
  const cw = Math.max(1, Math.round((canvas.clientWidth || canvas.width) * dpr));
  const ch = Math.max(1, Math.round((canvas.clientHeight || canvas.height) * dpr));
  const k = Math.min(cw / w, ch / h);
  const exact = Math.abs(k - 1) < 1e-6 || (w <= cw && h <= ch && (w === cw || h === ch));
  const bitmap = exact ? null : await createImageBitmap(image);
  if (canvas.width !== cw) canvas.width = cw;
  if (canvas.height !== ch) canvas.height = ch;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, cw, ch);
  if (exact) {
    ctx.putImageData(image, Math.floor((cw - w) / 2), Math.floor((ch - h) / 2));
  } else {
    const dw = w * k, dh = h * k;
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(bitmap, (cw - dw) / 2, (ch - dh) / 2, dw, dh);
    bitmap.close();
  }
  return { width: w, height: h };
}

export { outputSize, drawFrame };
