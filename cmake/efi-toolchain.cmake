# Firmware build: freestanding C++20 for x86-64 UEFI, PE32+ images linked with lld-link.
# The mingw-w64 headers provide the freestanding C++ headers (<cstdint>, <span> ...);
# nothing from its libraries is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SELVANE_FIRMWARE ON CACHE BOOL "" FORCE)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

file(GLOB _mingw_cxx LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
list(GET _mingw_cxx 0 _mingw_cxx)
set(_headers "-isystem ${_mingw_cxx} -isystem ${_mingw_cxx}/x86_64-w64-mingw32 -isystem /usr/x86_64-w64-mingw32/include")
set(CMAKE_CXX_FLAGS_INIT "-ffreestanding -fno-exceptions -fno-rtti -mno-red-zone -fno-stack-protector -mno-stack-arg-probe -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections -Wall -Wextra -Wno-unused-parameter ${_headers}")
# Smallest code: boot firmware volumes are a few MiB for everything a board carries.
# Link-time optimisation lets lld-link inline and drop code across files (the typed
# protocol lookups and the small owners are templates that many files instantiate).
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Oz -flto")
set(SELVANE_OBJCOPY llvm-objcopy CACHE FILEPATH "Strips the debug sections and symbols from the images")

set(CMAKE_CXX_LINK_EXECUTABLE "lld-link <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
