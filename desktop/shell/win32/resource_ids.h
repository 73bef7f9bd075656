#pragma once

// Resource numbers of the program's executable (kestrane.rc), shared with its code.
#define KESTRANE_PROGRAM_ICON_GROUP 32512

#ifdef __cplusplus
namespace kestrane::shell::win32 {
inline constexpr int kProgramIconGroup = KESTRANE_PROGRAM_ICON_GROUP;
}  // namespace kestrane::shell::win32
#endif
