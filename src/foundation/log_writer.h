// The log-file writer: the one sink behind Log. It appends UTF-16 lines to dated files and rotates them by size.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// Makes the writer the sink of Log. The name appears in the banners.
void LogWritter_init(std::wstring_view moduleName);
void LogWritter_deinit();

// "folder\name.ext" stands for the files "folder\nameYYYYMMDD_NN.ext". The size limit is held to 1 MB to 100 MB.
void LogWritter_configure(std::wstring_view path, uint32_t level, bool enable, uint32_t maxKB);

// Both write a banner line.
void LogWritter_setEnable(bool on);
void LogWritter_setLogLevel(uint32_t level);

// The highest level that is written; 0 while the writer is not initialised.
uint32_t LogWritter_getLogLevel();

} // namespace orvane
