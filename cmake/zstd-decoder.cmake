# libzstd's decoder alone (lib/common and lib/decompress), for the image. The image links no C
# run time, so the library must call nothing but the heap and memory functions that the
# launcher's run time provides; assertions and tracing are compiled out.
if(NOT EXISTS "${ZSTD_SOURCE_DIR}/lib/zstd.h")
  message(FATAL_ERROR "no libzstd source at ${ZSTD_SOURCE_DIR}: run scripts/fetch-zstd-source")
endif()
file(GLOB ZSTD_DECODER_SOURCES
  "${ZSTD_SOURCE_DIR}/lib/common/*.c" "${ZSTD_SOURCE_DIR}/lib/decompress/*.c")
add_library(zstd_decoder STATIC ${ZSTD_DECODER_SOURCES})
target_compile_definitions(zstd_decoder PRIVATE NDEBUG DEBUGLEVEL=0 ZSTD_DISABLE_ASM
  ZSTD_LEGACY_SUPPORT=0 XXH_NAMESPACE=ZSTD_)
target_compile_options(zstd_decoder PRIVATE -O3 -fno-asynchronous-unwind-tables -fno-stack-protector)
target_include_directories(zstd_decoder PUBLIC "${ZSTD_SOURCE_DIR}/lib")
set_target_properties(zstd_decoder PROPERTIES ARCHIVE_OUTPUT_DIRECTORY "${ZELBAR_LIB_DIR}")
