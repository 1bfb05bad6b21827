// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/image_copies.h"

#include <algorithm>

#include "core/names.h"
#include "platform/disk/disk_service.h"
#include "recovery/extraction.h"

namespace sarvelt {

namespace {

// Serves sectors out of already written image files while a pass moves forward over the disk.
// image_starts() opens a file and sets the range from at_ to end_, holds() tells how much of a
// request it covers, and read() takes those sectors and advances at_. The file is read strictly
// forward, so at_ must stay in step with the stream. A file that fails leaves an empty range,
// which sends the caller to the disk.
Stream* open_copy(FileService& files, const LoggedImage& image) {
  char path[kImageFilePathBytes];
  image_file_path(image.log == 0 ? kFoundDirectory : kFailedDirectory,
                  image.extent.start_sector, path);
  return files.open_read(path);
}

}  // namespace

ImageCopy::ImageCopy(FileService& files, const LoggedImage& image)
    : stream_(files, open_copy(files, image)) {}

bool ImageCopy::read(uint8_t* out, uint64_t count) {
  if (!readable()) return false;
  uint64_t done = 0;
  while (done < count) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, size_t{1} << 30));
    const size_t got = stream_.get()->read(out + done, step);
    done += got;
    if (got != step) break;
  }
  if (done == count) return true;
  // Closing makes readable() false, so later reads fail at once.
  stream_.close();
  return false;
}

ImageCopies::ImageCopies(FileService& files, const ExtractionOutcome& extraction,
                         const ScanCounters& counters)
    : files_(files) {
  const uint32_t logged[ExtractionOutcome::kLogs] = {counters.found, counters.failed};
  for (int log = 0; log < ExtractionOutcome::kLogs; ++log)
    taken_[log] = extraction.not_written[log] == 0 && extraction.written[log] == logged[log];
}

void ImageCopies::image_starts(const LoggedImage& image) {
  const uint64_t start = image.extent.start_sector;
  // With a copy in use up to sector 200, an image ending at 180 is passed over, while one ending
  // at 250 replaces it.
  const uint64_t end = start + image.extent.sector_count;
  // The copy in use holds these sectors already, or this one is not ours.
  if (!taken_[image.log] || end <= end_) return;
  copy_ = std::make_unique<ImageCopy>(files_, image);
  at_ = start;
  end_ = copy_->readable() ? end : start;
}

uint32_t ImageCopies::holds(uint64_t sector, uint32_t count) const {
  if (sector != at_ || at_ >= end_) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, end_ - at_));
}

bool ImageCopies::read(uint64_t sector, uint32_t count, uint8_t* out) {
  if (holds(sector, count) != count || !copy_->read(out, uint64_t{count} * kSectorBytes)) {
    copy_.reset();
    // Besides emptying the range, this lowers the end that image_starts() compares with, so a
    // later image inside the lost range can still bring its own copy.
    end_ = at_;
    return false;
  }
  at_ += count;
  return true;
}

}  // namespace sarvelt
