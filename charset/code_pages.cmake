# The code page tables of charset/code_pages.cc, read from the build machine's iconv at build time:
# the host program make_code_pages writes generated/charset/code_page_data.h in the build tree,
# which charset/code_pages.cc alone includes. Included after project(); the library that takes
# ${MORVA_CODE_PAGE_SOURCES} is made in the same folder, so that it waits for the header, and has
# ${MORVA_GENERATED_INCLUDE_DIR} on its include path.

add_executable(make_code_pages ${PROJECT_SOURCE_DIR}/charset/make_code_pages.cc)
target_link_libraries(make_code_pages PRIVATE morva_warnings)

set(MORVA_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
set(morva_code_page_data ${MORVA_GENERATED_INCLUDE_DIR}/charset/code_page_data.h)

# Naming the target in DEPENDS makes the header depend on the built program too, so that a
# changed generator writes it anew.
add_custom_command(
  OUTPUT ${morva_code_page_data}
  COMMAND make_code_pages ${morva_code_page_data}
  DEPENDS make_code_pages
  COMMENT "Reading the code pages of the single-byte sets from iconv"
  VERBATIM)

set(MORVA_CODE_PAGE_SOURCES
  ${PROJECT_SOURCE_DIR}/charset/code_pages.cc
  ${morva_code_page_data})
