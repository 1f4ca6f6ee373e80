# -DTOVI_SANITIZE=address builds every target of ours (hookwise too) with AddressSanitizer and
# UndefinedBehaviorSanitizer, -DTOVI_SANITIZE=thread with ThreadSanitizer. The libraries we link
# stay uninstrumented, which is why the runs need the settings in tests/sanitizers/.
set(TOVI_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address (with undefined) or thread")
set_property(CACHE TOVI_SANITIZE PROPERTY STRINGS "" address thread)

if(TOVI_SANITIZE STREQUAL "address")
  # UBSan findings stop the test that hit them, as ASan's do, so none is lost in a passing log.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TOVI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TOVI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TOVI_SANITIZE is empty, address or thread, not \"${TOVI_SANITIZE}\"")
endif()
