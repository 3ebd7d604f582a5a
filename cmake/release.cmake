# Build settings for every Windows build, and what a release build
# (QVF_RELEASE, the win32-release preset) adds so that the same commit gives
# the same bytes wherever and whenever it is built.

# Functions and data nothing calls are left out of the DLL and the programs.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
# No link time in the PE header: the same objects give the same file.
add_link_options(-Wl,--no-insert-timestamp)

if(QVF_RELEASE)
  # Paths written into objects (debug information, __FILE__) name the source
  # folder /QVF_Inverse, wherever the clone lies (in a debugger:
  # "set substitute-path /QVF_Inverse <clone>").
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/QVF_Inverse)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${CMAKE_BINARY_DIR}" QVF_BINARY_DIR_INSIDE)
  if(NOT QVF_BINARY_DIR_INSIDE)
    add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=/QVF_Inverse/build)
  endif()
endif()

# In a release build the target's file is stripped right after linking, so
# everything that uses it (the tests included) gets the file that ships. Its
# debug information is kept beside it in <file>.debug, which the stripped file
# names (with a checksum) in its .gnu_debuglink section for debuggers.
# objcopy writes SOURCE_DATE_EPOCH, or else the current time, into the PE
# header's time stamp, and a PE checksum computed from the contents: with 0 the
# stamp stays "no time", as the linker left it, and both are the same on every
# build.
function(qvf_strip_for_shipping target)
  if(NOT QVF_RELEASE)
    return()
  endif()
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
