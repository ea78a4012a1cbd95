#include "platform/record/mcap/mcap_writer.h"

#include <algorithm>
#include <array>

namespace mcap {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
constexpr std::size_t kChunkAtLeast = 1024 * 1024;  // a chunk is written once it holds this much

enum opcode : std::uint8_t {
  kHeader = 0x01,
  kFooter = 0x02,
  kSchema = 0x03,
  kChannel = 0x04,
  kMessage = 0x05,
  kChunk = 0x06,
  kMessageIndex = 0x07,
  kChunkIndex = 0x08,
  kStatistics = 0x0B,
  kMetadata = 0x0C,
  kMetadataIndex = 0x0D,
  kSummaryOffset = 0x0E,
  kDataEnd = 0x0F,
};

// Little-endian integers, strings (a 32-bit length, then the bytes) and
// maps (a 32-bit length in bytes, then key and value after key and value).
void u8(bytes *b, std::uint8_t v) { b->push_back(v); }
void u16(bytes *b, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void u32(bytes *b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void u64(bytes *b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void raw(bytes *b, const std::string &text) {
  b->insert(b->end(), text.begin(), text.end());
}
void str(bytes *b, const std::string &text) {
  u32(b, static_cast<std::uint32_t>(text.size()));
  raw(b, text);
}
void raw(bytes *b, const bytes &more) { b->insert(b->end(), more.begin(), more.end()); }

bytes string_map(const std::map<std::string, std::string> &pairs) {
  bytes body;
  for (const auto &[key, value] : pairs) {
    str(&body, key);
    str(&body, value);
  }
  bytes out;
  u32(&out, static_cast<std::uint32_t>(body.size()));
  raw(&out, body);
  return out;
}

bytes id_map(const std::map<std::uint16_t, std::uint64_t> &pairs) {
  bytes out;
  u32(&out, static_cast<std::uint32_t>(pairs.size() * 10));
  for (const auto &[key, value] : pairs) {
    u16(&out, key);
    u64(&out, value);
  }
  return out;
}

bytes record(opcode op, const bytes &content) {
  bytes out;
  out.reserve(content.size() + 9);
  u8(&out, op);
  u64(&out, content.size());
  raw(&out, content);
  return out;
}

std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[i] = c;
  }
  return table;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const void *data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = crc_table();
  const auto *p = static_cast<const std::uint8_t *>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

writer::writer(std::FILE *out, const std::string &library) : out_(out) {
  put(bytes(kMagic.begin(), kMagic.end()));
  bytes header;
  str(&header, "");  // no well-known profile: JSON messages
  str(&header, library);
  put(record(kHeader, header));
}

void writer::put(const bytes &data) {
  if (ok_ && std::fwrite(data.data(), 1, data.size(), out_) != data.size()) {
    ok_ = false;
  }
  data_crc_ = crc32(data_crc_, data.data(), data.size());
  offset_ += data.size();
}

std::uint16_t writer::add_schema(const std::string &name, const std::string &encoding, const std::string &data) {
  const auto id = static_cast<std::uint16_t>(schemas_.size() + 1);
  bytes content;
  u16(&content, id);
  str(&content, name);
  str(&content, encoding);
  str(&content, data);
  schemas_.push_back(record(kSchema, content));
  raw(&chunk_, schemas_.back());
  return id;
}

std::uint16_t writer::add_channel(std::uint16_t schema_id, const std::string &topic,
                                  const std::string &message_encoding,
                                  const std::map<std::string, std::string> &metadata) {
  const auto id = static_cast<std::uint16_t>(channels_.size() + 1);
  bytes content;
  u16(&content, id);
  u16(&content, schema_id);
  str(&content, topic);
  str(&content, message_encoding);
  raw(&content, string_map(metadata));
  channels_.push_back(record(kChannel, content));
  raw(&chunk_, channels_.back());
  channel_counts_[id] = 0;
  return id;
}

void writer::write_message(std::uint16_t channel_id, std::uint64_t log_time_ns, const std::string &data) {
  if (chunk_messages_.empty()) {
    chunk_start_ = log_time_ns;
    chunk_end_ = log_time_ns;
  }
  chunk_start_ = std::min(chunk_start_, log_time_ns);
  chunk_end_ = std::max(chunk_end_, log_time_ns);
  if (message_count_ == 0) {
    start_time_ = log_time_ns;
    end_time_ = log_time_ns;
  }
  start_time_ = std::min(start_time_, log_time_ns);
  end_time_ = std::max(end_time_, log_time_ns);
  chunk_messages_[channel_id].emplace_back(log_time_ns, chunk_.size());
  ++message_count_;
  ++channel_counts_[channel_id];

  u8(&chunk_, kMessage);
  u64(&chunk_, 2 + 4 + 8 + 8 + data.size());
  u16(&chunk_, channel_id);
  u32(&chunk_, sequence_[channel_id]++);
  u64(&chunk_, log_time_ns);
  u64(&chunk_, log_time_ns);
  raw(&chunk_, data);
  if (chunk_.size() >= kChunkAtLeast) {
    flush_chunk();
  }
}

void writer::flush_chunk() {
  if (chunk_.empty()) {
    return;
  }
  chunk_index index{};
  const bool has_messages = !chunk_messages_.empty();
  index.start_time = has_messages ? chunk_start_ : 0;
  index.end_time = has_messages ? chunk_end_ : 0;
  index.offset = offset_;
  index.records_size = chunk_.size();
  bytes content;
  u64(&content, index.start_time);
  u64(&content, index.end_time);
  u64(&content, chunk_.size());
  u32(&content, crc32(0, chunk_.data(), chunk_.size()));
  str(&content, "");  // not compressed
  u64(&content, chunk_.size());
  raw(&content, chunk_);
  const bytes chunk_record = record(kChunk, content);
  index.length = chunk_record.size();
  put(chunk_record);

  const std::uint64_t indexes_start = offset_;
  for (const auto &[channel, messages] : chunk_messages_) {
    bytes entries;
    u16(&entries, channel);
    u32(&entries, static_cast<std::uint32_t>(messages.size() * 16));
    for (const auto &[time, at] : messages) {
      u64(&entries, time);
      u64(&entries, at);
    }
    index.index_offsets[channel] = offset_;
    put(record(kMessageIndex, entries));
  }
  index.index_length = offset_ - indexes_start;
  chunks_.push_back(index);
  chunk_.clear();
  chunk_messages_.clear();
}

void writer::add_metadata(const std::string &name, const std::map<std::string, std::string> &pairs) {
  bytes content;
  str(&content, name);
  raw(&content, string_map(pairs));
  metadata_.emplace_back(name, record(kMetadata, content));
}

bool writer::finish() {
  flush_chunk();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> metadata_at;  // offset, length
  for (const auto &[name, rec] : metadata_) {
    metadata_at.emplace_back(offset_, rec.size());
    put(rec);
  }
  bytes data_end;
  u32(&data_end, data_crc_);  // everything from the leading magic to here
  put(record(kDataEnd, data_end));

  // The summary, in groups of one opcode each, and where each group is.
  const std::uint64_t summary_start = offset_;
  std::uint32_t summary_crc = 0;
  std::vector<bytes> offsets;
  const auto group = [&](opcode op, const std::vector<bytes> &records) {
    if (records.empty()) {
      return;
    }
    const std::uint64_t start = offset_;
    for (const bytes &r : records) {
      summary_crc = crc32(summary_crc, r.data(), r.size());
      put(r);
    }
    bytes where;
    u8(&where, op);
    u64(&where, start);
    u64(&where, offset_ - start);
    offsets.push_back(record(kSummaryOffset, where));
  };
  group(kSchema, schemas_);
  group(kChannel, channels_);

  bytes statistics;
  u64(&statistics, message_count_);
  u16(&statistics, static_cast<std::uint16_t>(schemas_.size()));
  u32(&statistics, static_cast<std::uint32_t>(channels_.size()));
  u32(&statistics, 0);  // attachments
  u32(&statistics, static_cast<std::uint32_t>(metadata_.size()));
  u32(&statistics, static_cast<std::uint32_t>(chunks_.size()));
  u64(&statistics, start_time_);
  u64(&statistics, end_time_);
  raw(&statistics, id_map(channel_counts_));
  group(kStatistics, {record(kStatistics, statistics)});

  std::vector<bytes> metadata_indexes;
  for (std::size_t i = 0; i < metadata_.size(); ++i) {
    bytes content;
    u64(&content, metadata_at[i].first);
    u64(&content, metadata_at[i].second);
    str(&content, metadata_[i].first);
    metadata_indexes.push_back(record(kMetadataIndex, content));
  }
  group(kMetadataIndex, metadata_indexes);

  std::vector<bytes> chunk_indexes;
  for (const chunk_index &c : chunks_) {
    bytes content;
    u64(&content, c.start_time);
    u64(&content, c.end_time);
    u64(&content, c.offset);
    u64(&content, c.length);
    raw(&content, id_map(c.index_offsets));
    u64(&content, c.index_length);
    str(&content, "");
    u64(&content, c.records_size);
    u64(&content, c.records_size);
    chunk_indexes.push_back(record(kChunkIndex, content));
  }
  group(kChunkIndex, chunk_indexes);

  const std::uint64_t offsets_start = offset_;
  for (const bytes &o : offsets) {
    summary_crc = crc32(summary_crc, o.data(), o.size());
    put(o);
  }
  // The summary's CRC runs on into the footer up to the CRC itself.
  bytes footer;
  u8(&footer, kFooter);
  u64(&footer, 8 + 8 + 4);
  u64(&footer, summary_start);
  u64(&footer, offsets_start);
  summary_crc = crc32(summary_crc, footer.data(), footer.size());
  u32(&footer, summary_crc);
  put(footer);
  put(bytes(kMagic.begin(), kMagic.end()));
  return ok_ && std::fflush(out_) == 0;
}

}  // namespace mcap
