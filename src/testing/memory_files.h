// SPDX-License-Identifier: GPL-3.0-or-later
// Files in memory for tests: names as the program gives them, directories,
// creations that fail, and a byte budget after which writes fail (a full
// disk).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace sarvelt {

class MemoryFileService : public FileService {
 public:
  MemoryFileService();
  ~MemoryFileService() override;

  bool make_directory(const char* name) override;
  Stream* create(const char* name) override;
  Stream* create_log(const char* name) override { return create(name); }
  Stream* open_read(const char* name) override;
  bool remove_file(const char* name) override;
  bool close(Stream* stream) override;
  void close_all() override;

  // Contents of a file (closed or open); empty when missing.
  std::string contents(const std::string& name) const;
  bool exists(const std::string& name) const { return files_.count(name) != 0; }
  bool directory_exists(const std::string& name) const { return directories_.count(name) != 0; }
  void set_contents(const std::string& name, const std::string& bytes) { files_[name] = bytes; }
  void remove(const std::string& name) { files_.erase(name); }
  // Files removed by the program (remove_file), in order.
  const std::vector<std::string>& removed() const { return removed_; }
  // Names that cannot be created (also blocks a directory of that name).
  void refuse_create(const std::string& name) { refused_.insert(name); }
  bool refused(const std::string& name) const { return refused_.count(name) != 0; }
  // After `bytes` more bytes in all, every write fails.
  void set_space(size_t bytes) { space_ = bytes; limited_ = true; }
  int open_streams() const;
  std::vector<std::string> names() const;

 private:
  class MemoryStream;
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::set<std::string> refused_;
  std::vector<std::string> removed_;
  std::vector<std::unique_ptr<MemoryStream>> streams_;
  size_t space_ = 0;
  bool limited_ = false;
  friend class MemoryStream;
};

}  // namespace sarvelt
