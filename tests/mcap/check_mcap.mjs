// Reads an MCAP file that record_to_mcap wrote, with the MCAP reference
// reader (@mcap/core), and checks it against the record it was made from
// and against Foxglove's published schemas (@foxglove/schemas):
//
// - the file reads whole, with every CRC checked, as a stream and through
//   its index, and both give the same messages;
// - every channel has the schema its topic calls for; a channel under a
//   Foxglove name has messages of that schema's fields and types;
// - the number of messages of each kind is the number of the record's
//   entries of that kind (frames, readings, lines, commands, photographs),
//   and the frames, readings and commands are the record's, decoded here
//   on their own;
// - times are in order, and a console line's time is its entry's;
// - each photograph is a whole JPEG (its markers walked to the end), the
//   bytes the record holds.
//
//   node check_mcap.mjs RECORD FILE.mcap [--map] [--on-free-floor] [--distance-cm D] [--messages]
//
// With --messages it also prints every message, by topic (for small records).
//
// Prints what it found as JSON; exits 1, saying why, at the first fault.
import { readFileSync } from "node:fs";
import { basename } from "node:path";

import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import * as foxglove from "@foxglove/schemas/jsonschema.js";

const [recordPath, mcapPath, ...flags] = process.argv.slice(2);
const withMap = flags.includes("--map");
const withMessages = flags.includes("--messages");
const onFreeFloor = flags.includes("--on-free-floor");
const distanceAt = flags.indexOf("--distance-cm");
const expectedDistance = distanceAt >= 0 ? Number(flags[distanceAt + 1]) : undefined;

function fail(why) {
  console.error(`check_mcap: ${mcapPath}: ${why}`);
  process.exit(1);
}

function expect(ok, why) {
  if (!ok) fail(why);
}

// --- The record, read as plain JSON lines.

// A record cut off by a crash may end in a part of a line (no line end after
// it, and no JSON): the tool reads up to the line before it, and so does this.
const recordText = readFileSync(recordPath, "utf8");
const recordLines = recordText.split("\n");
const unended = recordLines.pop();
if (unended.length > 0) {
  try {
    recordLines.push(JSON.stringify(JSON.parse(unended)));
  } catch {
    // the cut line: left out
  }
}
const header = JSON.parse(recordLines[0]);
const entries = recordLines.slice(1).map((l) => JSON.parse(l));  // entries[i] is line i + 2
const last = entries[entries.length - 1];
const cut = last === undefined || (last.call !== "end" && last.call !== "stopped");

// Each entry's time in ns: simulated, else the wall clock since the start;
// never before the entry ahead of it.
const epochNs = header.build === "sim" ? 0n : BigInt(Date.parse(header.start) / 1000) * 1000000000n;
let before = 0;
for (const e of entries) {
  const t = Number.isInteger(e.sim_us) ? e.sim_us : Number.isInteger(e.t_us) ? e.t_us : before;
  before = Math.max(before, t);
  e.ns = epochNs + BigInt(before) * 1000n;
}

// The board's frames: a byte with its top bit set starts one (anew when one
// was under way), six more make it whole; a failed read, or a byte a stalled
// line could not send (its result -1), loses it.
function framesOf(call, byteOf) {
  const partial = new Map();
  const frames = [];
  for (const e of entries) {
    if (e.call === "serialOpen" || e.call === "serialClose") {
      partial.delete(e.call === "serialOpen" ? e.result : e.args[0]);
      continue;
    }
    if (e.call !== call) continue;
    const fd = e.args[0];
    const byte = byteOf(e);
    if (byte < 0) {
      partial.delete(fd);
      continue;
    }
    if (byte & 0x80) partial.set(fd, [byte]);
    else if (partial.has(fd)) partial.get(fd).push(byte);
    const got = partial.get(fd);
    if (got && got.length === 7) {
      partial.delete(fd);
      let bits = 0n;
      for (const b of got) bits = (bits << 7n) | BigInt(b & 0x7f);
      bits >>= 1n;
      const value = (shift) => Number(BigInt.asIntN(16, bits >> shift));
      frames.push([value(32n), value(16n), value(0n)]);
    }
  }
  return frames;
}

const sentFrames = framesOf("serialPutchar", (e) => (typeof e.result === "number" && e.result < 0 ? -1 : e.args[1]));
const receivedFrames = framesOf("serialGetchar", (e) => e.result);

const rangerNames = { 0x70: "front", 0x71: "back", 0x72: "left", 0x73: "right", 0x74: "front_left", 0x75: "front_right" };
const inputNames = { 18: "front", 12: "left", 25: "right", 26: "back" };
const eventStarts = ["patrol: failsafe: ", "patrol: failsafe cleared: ", "patrol: guard: ", "patrol report: ",
  "patrol ended: ", "patrol not started: "];

function decodeBase64(text) {
  expect(/^[A-Za-z0-9+/]*={0,2}$/.test(text) && text.length % 4 === 0, "bytes that are not base64");
  return Buffer.from(text, "base64");
}

const expected = new Map();
const count = (topic) => expected.set(topic, (expected.get(topic) ?? 0) + 1);
const rangerAt = new Map();
const lowByte = new Map();  // by descriptor: the low result register of the ranging under way
const readings = new Map();  // by topic: the readings in cm, as the module gives them
const commands = [];  // the outside commands and their status
const photographs = [];
for (const e of entries) {
  switch (e.call) {
    case "console":
      count("/console");
      if (eventStarts.some((s) => e.line.startsWith(s))) count("/events");
      break;
    case "end":
    case "stopped":
      count("/events");
      break;
    case "system":
    case "outside_run":
      count("/outside");
      commands.push([e.call === "system" ? e.args[0] : e.args.join(" "), e.result]);
      if (e.photograph?.base64 !== undefined) {
        const bytes = decodeBase64(e.photograph.base64);
        if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) {
          count("/camera/photo");
          photographs.push(bytes);
        }
      }
      break;
    case "digitalRead":
      count(`/presence/${inputNames[e.args[0]] ?? `pin_${e.args[0]}`}`);
      break;
    case "wiringPiI2CSetup":
      rangerAt.set(e.result, e.args[0]);
      break;
    case "wiringPiI2CWriteReg8":
      if (e.args[1] === 0 && e.args[2] === 0x51) lowByte.delete(e.args[0]);
      break;
    case "wiringPiI2CReadReg8": {
      const name = rangerNames[rangerAt.get(e.args[0])];
      if (name === undefined) break;
      if (e.args[1] === 3) lowByte.set(e.args[0], e.result);
      if (e.args[1] !== 2) break;
      const topic = `/rangers/${name}`;
      count(topic);
      const low = lowByte.get(e.args[0]);
      const raw = low === undefined || low < 0 || e.result < 0 ? -1 : (e.result & 0xff) * 256 + (low & 0xff);
      if (!readings.has(topic)) readings.set(topic, []);
      readings.get(topic).push(raw >= 16 && raw <= 600 ? raw : -1);
      lowByte.delete(e.args[0]);
      break;
    }
    default:
      break;
  }
}
if (cut) count("/events");  // the cut, said where the end would be
if (sentFrames.length > 0) expected.set("/board/sent", sentFrames.length);
if (receivedFrames.length > 0) expected.set("/board/received", receivedFrames.length);
expected.set("/path", 1);
if (withMap) expected.set("/map", 1);

// --- The file, read by the reference reader.

const file = readFileSync(mcapPath);
const stream = new McapStreamReader({ validateCrcs: true });
stream.append(new Uint8Array(file.buffer, file.byteOffset, file.byteLength));
const streamed = { schemas: new Map(), channels: new Map(), messages: [], metadata: [] };
let dataEnd;
let footer;
for (let record; (record = stream.nextRecord()) !== undefined; ) {
  switch (record.type) {
    case "Schema":
      streamed.schemas.set(record.id, record);
      break;
    case "Channel":
      streamed.channels.set(record.id, record);
      break;
    case "Message":
      streamed.messages.push(record);
      break;
    case "Metadata":
      streamed.metadata.push(record);
      break;
    case "DataEnd":
      dataEnd = record;
      break;
    case "Footer":
      footer = record;
      break;
    default:
      break;
  }
}
expect(stream.done(), "the stream reader did not reach the end of the file");
expect(dataEnd !== undefined && footer !== undefined, "no data end or no footer");
expect(dataEnd.dataSectionCrc !== 0 && footer.summaryCrc !== 0, "a CRC left out");

const readable = {
  size: async () => BigInt(file.byteLength),
  read: async (offset, size) => new Uint8Array(file.buffer, file.byteOffset + Number(offset), Number(size)),
};
const indexed = await McapIndexedReader.Initialize({ readable });
const viaIndex = [];
for await (const m of indexed.readMessages({ validateCrcs: true })) viaIndex.push(m);
expect(viaIndex.length === streamed.messages.length,
  `${viaIndex.length} messages through the index, ${streamed.messages.length} in the stream`);
expect(indexed.statistics?.messageCount === BigInt(streamed.messages.length), "the statistics count other messages");
for (let i = 0; i < viaIndex.length; ++i) {
  const [a, b] = [viaIndex[i], streamed.messages[i]];
  expect(a.logTime === b.logTime && a.channelId === b.channelId && Buffer.compare(a.data, b.data) === 0,
    `message ${i} differs between the index and the stream`);
}
for (const [id, channel] of indexed.channelsById) {
  expect(streamed.channels.get(id)?.topic === channel.topic, `channel ${id} differs in the summary`);
}
expect(indexed.metadataIndexes.length === 1, "no metadata about the record");

// The reader checks the chunks' and the summary's CRCs; the data section's
// (every byte from the file's start up to the data end) is checked here.
function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ~crc >>> 0;
}
expect(crc32(file.subarray(0, Number(indexed.dataEndOffset))) === dataEnd.dataSectionCrc,
  "the data section's CRC is not that of its bytes");

// --- Channels and their schemas.

const schemaOfTopic = (topic) => {
  if (topic === "/console") return "foxglove.Log";
  if (topic === "/camera/photo") return "foxglove.CompressedImage";
  if (topic === "/pose") return "foxglove.PoseInFrame";
  if (topic === "/path") return "foxglove.PosesInFrame";
  if (topic === "/map") return "foxglove.Grid";
  if (topic === "/board/sent") return "security_robot.BoardCommand";
  if (topic === "/board/received") return "security_robot.BoardReply";
  if (topic.startsWith("/rangers/")) return "security_robot.RangerReading";
  if (topic.startsWith("/presence/")) return "security_robot.PresenceInput";
  if (topic === "/outside") return "security_robot.OutsideCommand";
  if (topic === "/events") return "security_robot.RunEvent";
  return undefined;
};
const foxgloveSchemas = new Map(Object.values(foxglove).map((s) => [s.title, s]));

// A message against a published JSON schema: the types, the required and
// only the known fields, the values of an enumeration, base64 where bytes go.
function conforms(value, schema, path) {
  if (schema.oneOf !== undefined) {
    expect(schema.oneOf.some((o) => o.const === value), `${path} is ${JSON.stringify(value)}, not one of its values`);
    return;
  }
  const type = schema.type;
  if (type === "object") {
    expect(typeof value === "object" && value !== null && !Array.isArray(value), `${path} is no object`);
    for (const key of schema.required ?? []) expect(key in value, `${path}.${key} is missing`);
    for (const [key, v] of Object.entries(value)) {
      expect(schema.properties?.[key] !== undefined, `${path}.${key} is no field of ${schema.title ?? "it"}`);
      conforms(v, schema.properties[key], `${path}.${key}`);
    }
  } else if (type === "array") {
    expect(Array.isArray(value), `${path} is no array`);
    value.forEach((v, i) => conforms(v, schema.items, `${path}[${i}]`));
  } else if (type === "integer") {
    expect(Number.isInteger(value), `${path} is no integer`);
  } else if (type === "number") {
    expect(typeof value === "number" && Number.isFinite(value), `${path} is no number`);
  } else if (type === "string") {
    expect(typeof value === "string", `${path} is no string`);
    if (schema.contentEncoding === "base64") decodeBase64(value);
  } else if (type === "boolean") {
    expect(typeof value === "boolean", `${path} is no boolean`);
  }
  if (schema.minimum !== undefined) expect(value >= schema.minimum, `${path} is below ${schema.minimum}`);
  if (schema.maximum !== undefined) expect(value <= schema.maximum, `${path} is above ${schema.maximum}`);
}

// Where the published schema carries bytes in base64, the file's schema
// must say so too, or Foxglove reads the text instead of the bytes.
function base64Paths(schema, path = "") {
  if (schema.contentEncoding === "base64") return [path];
  if (schema.type === "object") {
    return Object.entries(schema.properties ?? {}).flatMap(([k, s]) => base64Paths(s, `${path}.${k}`));
  }
  if (schema.type === "array") return base64Paths(schema.items, `${path}[]`);
  return [];
}

const topicOf = new Map();
for (const [id, channel] of streamed.channels) {
  const schema = streamed.schemas.get(channel.schemaId);
  const want = schemaOfTopic(channel.topic);
  expect(want !== undefined, `a channel ${channel.topic} that no kind of entry calls for`);
  expect(schema?.name === want, `${channel.topic} has the schema ${schema?.name}, not ${want}`);
  expect(schema.encoding === "jsonschema" && channel.messageEncoding === "json", `${channel.topic} is not JSON`);
  const own = JSON.parse(new TextDecoder().decode(schema.data));
  expect(own.type === "object", `the schema of ${channel.topic} is no object's`);
  const published = foxgloveSchemas.get(want);
  if (want.startsWith("foxglove.")) {
    expect(published !== undefined, `@foxglove/schemas has no ${want}`);
    expect(JSON.stringify(base64Paths(own)) === JSON.stringify(base64Paths(published)),
      `${want}'s bytes in base64 at ${base64Paths(own)}, Foxglove's at ${base64Paths(published)}`);
  }
  topicOf.set(id, channel.topic);
}

// --- Messages: counts, times, contents.

const got = new Map();
const byTopic = new Map();
let lastTime = 0n;
for (const m of streamed.messages) {
  const topic = topicOf.get(m.channelId);
  expect(m.logTime >= lastTime, `${topic}: a message at ${m.logTime} ns after one at ${lastTime} ns`);
  lastTime = m.logTime;
  got.set(topic, (got.get(topic) ?? 0) + 1);
  const message = JSON.parse(new TextDecoder().decode(m.data));
  if (!byTopic.has(topic)) byTopic.set(topic, []);
  byTopic.get(topic).push({ logTime: m.logTime, message });
  const published = foxgloveSchemas.get(schemaOfTopic(topic));
  if (published !== undefined) conforms(message, published, topic);
  const stamp = BigInt(message.timestamp.sec) * 1000000000n + BigInt(message.timestamp.nsec);
  expect(stamp === m.logTime, `${topic}: a timestamp of ${stamp} ns in a message logged at ${m.logTime} ns`);
}
for (const [topic, n] of expected) {
  expect(got.get(topic) === n, `${topic}: ${got.get(topic) ?? 0} messages, the record has ${n}`);
}
for (const topic of got.keys()) {
  expect(expected.has(topic) || topic === "/pose", `${topic}: messages the record has no entries for`);
}

const console_ = byTopic.get("/console") ?? [];
for (const { logTime, message } of console_) {
  const e = entries[message.line - 2];
  expect(e?.call === "console" && e.line === message.message,
    `a console message "${message.message}" that is not line ${message.line} of the record`);
  expect(logTime === e.ns, `line ${message.line} at ${logTime} ns, the record has ${e.ns} ns`);
  expect(message.file === basename(recordPath), `a console line of ${message.file}`);
}

const sent = (byTopic.get("/board/sent") ?? []).map(({ message }) => [message.cmd, message.val1, message.val2]);
expect(JSON.stringify(sent) === JSON.stringify(sentFrames), "the frames sent are not those in the record's bytes");
const received = (byTopic.get("/board/received") ?? []).map(({ message }) => message.values);
expect(JSON.stringify(received) === JSON.stringify(receivedFrames), "the frames read are not those in the record's bytes");

for (const [topic, cm] of readings) {
  const got = (byTopic.get(topic) ?? []).map(({ message }) => message.cm);
  expect(JSON.stringify(got) === JSON.stringify(cm), `${topic}: readings other than the record's`);
}
const outside = (byTopic.get("/outside") ?? []).map(({ message }) => [message.command, message.status]);
expect(JSON.stringify(outside) === JSON.stringify(commands), "outside commands other than the record's");

// A JPEG: the start of image, segments of stated lengths up to the start of
// scan, a frame header with the picture's size, and the end of image last.
function jpegSize(bytes) {
  expect(bytes[0] === 0xff && bytes[1] === 0xd8, "a photograph without the JPEG start of image");
  let at = 2;
  let size;
  for (;;) {
    expect(at + 4 <= bytes.length && bytes[at] === 0xff, `a photograph with no JPEG marker at byte ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      size = { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    if (marker === 0xda) break;
    at += 2 + length;
  }
  expect(size !== undefined && size.width > 0 && size.height > 0, "a photograph without a JPEG frame header");
  expect(bytes[bytes.length - 2] === 0xff && bytes[bytes.length - 1] === 0xd9, "a photograph without its end of image");
  return size;
}
const photos = (byTopic.get("/camera/photo") ?? []).map(({ message }, i) => {
  const bytes = decodeBase64(message.data);
  expect(message.format === "jpeg", `a photograph of format ${message.format}`);
  expect(Buffer.compare(bytes, photographs[i]) === 0, `photograph ${i + 1} is not the record's`);
  return { ...jpegSize(bytes), bytes: bytes.length };
});

// --- The pose: on the map's free floor, and as far as the robot drove.

const poses = (byTopic.get("/pose") ?? []).map(({ message }) => message);
expect(poses.length > 0, "no pose");
const frameId = withMap ? "map" : "start";
expect(poses.every((p) => p.frame_id === frameId), `a pose outside the ${frameId} frame`);
let distanceCm = 0;
for (let i = 1; i < poses.length; ++i) {
  const [a, b] = [poses[i - 1].pose.position, poses[i].pose.position];
  distanceCm += Math.hypot(b.x - a.x, b.y - a.y) * 100;
}
if (expectedDistance !== undefined) {
  expect(Math.abs(distanceCm - expectedDistance) < 1, `the pose went ${distanceCm} cm, the robot ${expectedDistance} cm`);
}
if (onFreeFloor) {
  const grid = byTopic.get("/map")[0].message;
  const cells = decodeBase64(grid.data);
  const occupancy = grid.fields.find((f) => f.name === "occupancy").offset;
  const [ox, oy] = [grid.pose.position.x, grid.pose.position.y];
  for (const p of poses) {
    const cx = Math.floor((p.pose.position.x - ox) / grid.cell_size.x);
    const cy = Math.floor((p.pose.position.y - oy) / grid.cell_size.y);
    expect(cx >= 0 && cx < grid.column_count && cy >= 0 && cy * grid.row_stride < cells.length,
      `a pose off the map at ${p.pose.position.x} m, ${p.pose.position.y} m`);
    expect(cells[cy * grid.row_stride + cx * grid.cell_stride + occupancy] === 0,
      `a pose in a wall at ${p.pose.position.x} m, ${p.pose.position.y} m`);
  }
}

console.log(JSON.stringify({
  messages: streamed.messages.length,
  channels: Object.fromEntries([...got.entries()].sort()),
  events: (byTopic.get("/events") ?? []).map(({ message }) => message.kind),
  photographs: photos,
  distance_cm: Math.round(distanceCm * 10) / 10,
  cut,
  metadata: Object.fromEntries(streamed.metadata[0].metadata),
  ...(withMessages ? { by_topic: Object.fromEntries([...byTopic.entries()].map(([t, ms]) => [t, ms.map((m) => m.message)])) } : {}),
}));
