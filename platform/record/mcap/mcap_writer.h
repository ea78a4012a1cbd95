// A writer of MCAP files, the container for timestamped messages that ROS 2
// bags and Foxglove use: the magic, then records of a one-byte opcode and a
// little-endian 64-bit length. Messages go into uncompressed chunks, each
// followed by its message indexes; the summary (schemas, channels,
// statistics, the metadata and chunk indexes, and the offsets of those
// groups) lets a reader go straight to a time. Every CRC is filled in.
#ifndef ROBOT_PLATFORM_RECORD_MCAP_MCAP_WRITER_H
#define ROBOT_PLATFORM_RECORD_MCAP_MCAP_WRITER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace mcap {

using bytes = std::vector<std::uint8_t>;

// CRC-32 (the ISO-HDLC one of zip and PNG) of size bytes, continued from crc
// (0 for a first part).
std::uint32_t crc32(std::uint32_t crc, const void *data, std::size_t size);

class writer {
 public:
  // Writes the magic and the header to out, which stays the caller's.
  writer(std::FILE *out, const std::string &library);

  // Ids from 1 in the order added. A schema or channel goes into the chunk
  // being filled, ahead of the messages that need it, and into the summary.
  std::uint16_t add_schema(const std::string &name, const std::string &encoding, const std::string &data);
  std::uint16_t add_channel(std::uint16_t schema_id, const std::string &topic, const std::string &message_encoding,
                            const std::map<std::string, std::string> &metadata = {});

  // log_time in nanoseconds; the published time is the same.
  void write_message(std::uint16_t channel_id, std::uint64_t log_time_ns, const std::string &data);

  // A named set of key-value pairs, written at the end of the data section.
  void add_metadata(const std::string &name, const std::map<std::string, std::string> &pairs);

  // The last chunk, the end of the data, the summary, the footer and the
  // closing magic. False when any write failed (a full disk).
  bool finish();

  std::uint64_t message_count() const { return message_count_; }

 private:
  struct chunk_index {
    std::uint64_t start_time;
    std::uint64_t end_time;
    std::uint64_t offset;
    std::uint64_t length;
    std::map<std::uint16_t, std::uint64_t> index_offsets;
    std::uint64_t index_length;
    std::uint64_t records_size;
  };

  void put(const bytes &record);
  void flush_chunk();

  std::FILE *out_;
  bool ok_ = true;
  std::uint64_t offset_ = 0;
  std::uint32_t data_crc_ = 0;

  std::vector<bytes> schemas_;   // whole records, for the summary
  std::vector<bytes> channels_;  // likewise
  std::vector<std::pair<std::string, bytes>> metadata_;  // name, whole record
  std::vector<chunk_index> chunks_;

  bytes chunk_;  // the records of the chunk being filled
  std::uint64_t chunk_start_ = 0;
  std::uint64_t chunk_end_ = 0;
  std::map<std::uint16_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> chunk_messages_;  // time, offset

  std::map<std::uint16_t, std::uint32_t> sequence_;
  std::map<std::uint16_t, std::uint64_t> channel_counts_;
  std::uint64_t message_count_ = 0;
  std::uint64_t start_time_ = 0;
  std::uint64_t end_time_ = 0;
};

}  // namespace mcap

#endif
