# The version is named once, in project(). The DLL's version record, what
# qvf-host prints and the release's file name all take it from the header
# generated here, so they cannot drift apart.
#
# Besides the four numbers the version record carries two texts: FileVersion
# "0, 2, 0, 2" (the numbers, comma-separated) and ProductVersion, the short
# form users see: minor, a dot, then patch and tweak as one digit each
# (0.2.0.2 gives "2.02"; the about box and qvf-host --version show it as
# "Ver.2.02"). That form only covers versions 0.x.y.z with one-digit y and z;
# a version outside it stops the configure step rather than produce a wrong
# text.
if(NOT PROJECT_VERSION_MAJOR EQUAL 0 OR PROJECT_VERSION_PATCH GREATER 9 OR PROJECT_VERSION_TWEAK GREATER 9
   OR "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  message(FATAL_ERROR "version ${PROJECT_VERSION}: the short product version \"minor.patch tweak\" "
                      "covers only 0.x.y.z with one-digit y and z; decide its form in cmake/version.cmake")
endif()
set(QVF_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
set(QVF_FILE_VERSION_TEXT "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
set(QVF_PRODUCT_VERSION_TEXT "${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}${PROJECT_VERSION_TWEAK}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/qvf_version.h.in ${CMAKE_BINARY_DIR}/generated/qvf_version.h @ONLY)
add_library(qvf_version INTERFACE)
target_include_directories(qvf_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
