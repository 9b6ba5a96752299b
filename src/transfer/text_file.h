#pragma once
// The end mark of the text files the program writes (capture files, the screendump file):
// one SUB after the last byte, and the file filled out to whole 128-byte blocks.
#include <string>

#include "platform/files/append_file.h"
#include "platform/files/dos_files.h"

namespace vox {

// Opens name for appending, creating it when it does not exist. Writing resumes at the
// first SUB of the file's last 128-byte block, which is overwritten; when that block holds
// none, at the next block boundary (a short last block is completed with NUL bytes first).
void open_text_append(DosFiles& files, AppendFile& file, const std::string& name);

// Writes the SUB, completes the last block with NUL bytes and closes the file. The file is
// closed even when that write fails (the failure is then thrown).
void close_text_append(AppendFile& file);

}  // namespace vox
