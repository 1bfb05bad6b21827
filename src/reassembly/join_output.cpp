// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/join_output.h"

#include <algorithm>
#include <memory>

#include "core/names.h"
#include "reassembly/join_log.h"
#include "recovery/extraction.h"
#include "recovery/open_stream.h"

namespace sarvelt {

namespace {

// The log of the images whose end the scan did not find within the search
// limit (JPEGERR.LOG, their tops in JPEGFAIL).
constexpr int kCutLog = 1;

// A photo's file in JPEGJOIN while it is written: unless it was written
// whole, it is closed and removed however the writing ends (a full disk, a
// piece that cannot be read again, the program ended by a signal, memory
// run out), so that no part of a photo lies under its name.
class PhotoFile {
 public:
  PhotoFile(FileService& files, const char* path)
      : files_(files), path_(path), stream_(files, files.create(path)),
        made_(stream_.get() != nullptr) {}
  ~PhotoFile() {
    if (kept_ || !made_) return;
    stream_.close();
    files_.remove_file(path_);
  }
  PhotoFile(const PhotoFile&) = delete;
  PhotoFile& operator=(const PhotoFile&) = delete;

  Stream* get() const { return stream_.get(); }
  // Closes it; kept when every byte reached the file and `whole`.
  bool close_whole(bool whole) {
    kept_ = stream_.close() && whole;
    return kept_;
  }

 private:
  FileService& files_;
  const char* path_;
  OpenStream stream_;
  bool made_;
  bool kept_ = false;
};

}  // namespace

JoinOutput::JoinOutput(FileService& files, Stream* log, const ImageCopies& copies,
                       SectorSource& disk, std::span<uint8_t> buffer, JoinOutcome& outcome)
    : files_(files),
      log_(log),
      image_copies_(copies),
      disk_(disk),
      buffer_(buffer),
      outcome_(outcome) {}

void JoinOutput::settle(const PhotoJoiner& photo) {
  switch (photo.phase()) {
    case PhotoJoiner::Phase::kJoined:
      if (write(photo))
        ++outcome_.joined;
      else
        ++outcome_.not_written;
      break;
    case PhotoJoiner::Phase::kWhole:
      // A photo the search limit cut, whole in one piece past it: JPEGFAIL
      // holds its top alone, JPEGJOIN the photo.
      if (photo.log() == kCutLog) {
        if (write(photo))
          ++outcome_.completed;
        else
          ++outcome_.not_written;
      }
      break;
    case PhotoJoiner::Phase::kLost:
      // A photo cut short by the range's end, that never broke, is no
      // photo in pieces.
      if (photo.broke()) {
        if (outcome_.lost < JoinOutcome::kNamedLost)
          outcome_.lost_starts[outcome_.lost] = photo.start_sector();
        ++outcome_.lost;
      }
      break;
    default:
      break;
  }
}

bool JoinOutput::write(const PhotoJoiner& photo) {
  if (!directory_made_) directory_made_ = files_.make_directory(kJoinDirectory);
  char path[kImageFilePathBytes];
  image_file_path(kJoinDirectory, photo.start_sector(), path);
  PhotoFile file(files_, path);
  if (file.get() == nullptr) return false;
  // The first piece from the image file that holds the photo's first
  // bytes (opened once the photo's own file is made, which comes first),
  // while it reads whole; the pieces from the disk again (from the ring
  // where it still holds them), a buffer at a time.
  std::unique_ptr<ImageCopy> first;
  if (photo.log() >= 0 && image_copies_.taken(photo.log())) {
    LoggedImage image;
    image.extent.start_sector = photo.start_sector();
    image.log = photo.log();
    first = std::make_unique<ImageCopy>(files_, image);
  }
  uint8_t* buffer = buffer_.data();
  const uint64_t copy_bytes = buffer_.size();
  bool whole = true;
  for (const PhotoPiece& piece : photo.pieces()) {
    uint64_t done = 0;
    while (done < piece.bytes && whole) {
      const uint64_t bytes = std::min<uint64_t>(piece.bytes - done, copy_bytes);
      const uint64_t sector = piece.first_sector + done / kSectorBytes;
      const auto sectors = static_cast<uint32_t>((bytes + kSectorBytes - 1) / kSectorBytes);
      const bool copied = first && first->read(buffer, bytes);
      whole = (copied || disk_.read(sector, sectors, buffer)) &&
              file.get()->write(buffer, static_cast<size_t>(bytes)) == bytes;
      done += bytes;
    }
    first.reset();
  }
  if (!file.close_whole(whole)) return false;
  write_join_record(log_, photo.start_sector(), photo.pieces().data(), photo.pieces().size());
  return true;
}

}  // namespace sarvelt
