// Pixels of a PNG as WebKitWebDriver's screenshots write them (8 bits a channel, RGB or RGBA,
// not interlaced), for comparing two screenshots pixel for pixel.
import zlib from "node:zlib";

export function decodePng(bytes) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error("unsupported PNG");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4, 255);
  const row = Buffer.alloc(stride);
  const previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    raw.copy(row, 0, y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? row[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (row[x] + add) & 255;
    }
    row.copy(previous);
    for (let x = 0; x < width; ++x) row.copy(out, (y * width + x) * 4, x * channels, x * channels + channels);
  }
  return { width, height, pixels: out };
}

// How many pixels differ between two screenshots by more than `threshold` in any channel,
// leaving out the rectangles in `exclude` ({left, top, right, bottom}) and the top-left pixel,
// which the harness keeps flickering so that WebKit paints the frame the shot waits for.
export function differingPixels(first, second, { threshold = 0, exclude = [] } = {}) {
  const a = decodePng(first);
  const b = decodePng(second);
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let count = 0;
  for (let y = 0; y < a.height; ++y) {
    for (let x = 0; x < a.width; ++x) {
      if ((x === 0 && y === 0) || exclude.some((r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom)) {
        continue;
      }
      const i = (y * a.width + x) * 4;
      for (let c = 0; c < 3; ++c) {
        if (Math.abs(a.pixels[i + c] - b.pixels[i + c]) > threshold) {
          count += 1;
          break;
        }
      }
    }
  }
  return count;
}
