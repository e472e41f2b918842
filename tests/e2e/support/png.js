// A small PNG reader for checking captures: it verifies the signature, every
// chunk's CRC and the IHDR, inflates the image data and undoes the row filters.
// Only what captures use is supported: 8-bit greyscale, RGB and RGBA, no interlace.
import zlib from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const kChannelsOfColourType = { 0: 1, 2: 3, 6: 4 };

// CRC-32 as PNG defines it (zlib's), computed here so older Node releases,
// which lack zlib.crc32, run these tests too.
const kCrcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = kCrcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function readChunks(bytes) {
  const chunks = [];
  let offset = kSignature.length;
  while (offset < bytes.length) {
    if (offset + 12 > bytes.length) throw new Error(`truncated chunk header at byte ${offset}`);
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const end = offset + 8 + length;
    if (end + 4 > bytes.length) throw new Error(`chunk ${type} runs past the end of the file`);
    const crc = bytes.readUInt32BE(end);
    if (crc32(bytes.subarray(offset + 4, end)) !== crc) throw new Error(`bad CRC in chunk ${type}`);
    chunks.push({ type, data: bytes.subarray(offset + 8, end) });
    offset = end + 4;
  }
  return chunks;
}

function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const toLeft = Math.abs(estimate - left);
  const toUp = Math.abs(estimate - up);
  const toUpLeft = Math.abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

function unfilter(raw, width, height, channels) {
  const stride = width * channels;
  if (raw.length !== height * (stride + 1)) {
    throw new Error(`image data holds ${raw.length} bytes, expected ${height * (stride + 1)}`);
  }
  const pixels = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const source = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[row + x - channels] : 0;
      const up = y > 0 ? pixels[row - stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[row - stride + x - channels] : 0;
      let predictor;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = left; break;
        case 2: predictor = up; break;
        case 3: predictor = (left + up) >> 1; break;
        case 4: predictor = paeth(left, up, upLeft); break;
        default: throw new Error(`unknown filter type ${filter} in row ${y}`);
      }
      pixels[row + x] = (source[x] + predictor) & 0xff;
    }
  }
  return pixels;
}

// Returns {width, height, channels, pixels}; throws with the reason when the
// bytes are not a well-formed PNG of a supported kind.
export function decodePng(bytes) {
  if (bytes.length < kSignature.length || !bytes.subarray(0, kSignature.length).equals(kSignature)) {
    throw new Error('no PNG signature');
  }
  const chunks = readChunks(bytes);
  if (chunks.length === 0 || chunks[0].type !== 'IHDR' || chunks[0].data.length !== 13) {
    throw new Error('the first chunk is not a 13-byte IHDR');
  }
  if (chunks.at(-1).type !== 'IEND') throw new Error('the last chunk is not IEND');
  const header = chunks[0].data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const bitDepth = header[8];
  const colourType = header[9];
  const interlace = header[12];
  const channels = kChannelsOfColourType[colourType];
  if (bitDepth !== 8 || channels === undefined || interlace !== 0) {
    throw new Error(`unsupported PNG: bit depth ${bitDepth}, colour type ${colourType}, interlace ${interlace}`);
  }
  const compressed = Buffer.concat(chunks.filter((chunk) => chunk.type === 'IDAT').map((chunk) => chunk.data));
  const pixels = unfilter(zlib.inflateSync(compressed), width, height, channels);
  return { width, height, channels, pixels };
}

// The pixel at (x, y) as an array of its channel values.
export function pixelAt(image, x, y) {
  const start = (y * image.width + x) * image.channels;
  return Array.from(image.pixels.subarray(start, start + image.channels));
}
