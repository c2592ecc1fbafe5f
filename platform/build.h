// Which build this is: the DOS build (table limits, the swapper) or the
// OS/2 build.  Chosen by a compile definition; one source for both.
#pragma once

#if defined(KESTREL_BUILD_DOS)
inline constexpr bool BUILD_DOS = true;
#elif defined(KESTREL_BUILD_OS2)
inline constexpr bool BUILD_DOS = false;
#else
#error "define KESTREL_BUILD_DOS or KESTREL_BUILD_OS2"
#endif
inline constexpr bool BUILD_OS2 = !BUILD_DOS;
