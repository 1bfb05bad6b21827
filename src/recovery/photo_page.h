// SPDX-License-Identifier: GPL-3.0-or-later
// SARVELT.HTML: a page to look at what came back, made at the end of a run
// from its report (run_report.h) read back, beside it in the output
// directory. Every picture is a thumbnail, the copy itself scaled by the
// browser and loaded lazily (<img loading="lazy">, its path relative to
// the page); with its name, size, camera, time taken and judgement. They
// are grouped by the day taken (as the camera's clock gave it), earliest
// first and in the order taken within a day, then the pictures with no
// date; a copy and its twin (a photo put back together) side by side; the
// images with no picture gathered at the end, folded away (<details>), as
// names only. The page is static: no script, no font, nothing fetched but
// the copies beside it, so it opens from the file system in any browser.
//
// Memory is bounded whatever the number of images: the report is read
// line by line, and the page is written in batches of kBatchImages in the
// order of the page; each batch is one pass over the report that keeps
// the kBatchImages first images after the last one written (a heap of
// fixed entries). A report of up to kBatchImages images takes one pass
// (with the pass that counts them, which is the first batch's too); a
// report of 100,000 images takes 49. The report is the one record: what
// the page counts is what the report holds, and a page can be made again
// from the report of any run, a stopped one too.
//
// Owns its entries (allocated once per page); the files are the service's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

namespace sarvelt {

struct PageOutcome {
  bool written = false;  // the page was written whole
  uint64_t images = 0;   // fileobjects of the report
  uint64_t pictures = 0;      // of them, with a thumbnail
  uint64_t no_picture = 0;
  uint64_t undated = 0;       // pictures with no date taken
  uint64_t days = 0;          // day groups on the page
  uint64_t pairs = 0;         // copies shown beside their twin
  uint32_t passes = 0;        // over the report
};

constexpr size_t kBatchImages = 2048;

// Writes the page `page_name` from the report `report_name`, both names of
// `files`. Not written (and `written` false) when the report cannot be
// opened or the page cannot be made or written.
PageOutcome write_photo_page(FileService& files, const char* report_name,
                             const char* page_name);

}  // namespace sarvelt
