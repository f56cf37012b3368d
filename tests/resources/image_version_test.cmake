# cmake -P: the resource names the image version options give, and the
# versions they refuse at configure time.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/firmware_images.cmake)

set(failures 0)
# family version expected-name (empty: refused)
set(cases
  "13|67.01|FW6701"
  "13|00.00|FW0000"
  "13|07.01|FW0701"
  "13|18.100|FW18100"
  "13|255.255|FW255255"
  "13|7.1|"
  "13|67.1|"
  "13|067.01|"
  "13|256.00|"
  "13|67.01.00|"
  "13|67|"
  "13|ab.cd|"
  "13||"
  "13| 67.01|"
  "10|18.02|FW1802"
  "10|18.07|FW1807"
  "10|05.00|FW0500"
  "10|02.55|FW0255"
  "10|05.03|"
  "10|02.54|"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 family)
  list(GET fields 1 version)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  qfw_image_resource_name(${family} "${version}" name error)
  if(NOT name STREQUAL expected)
    message(SEND_ERROR "family ${family}, version \"${version}\": name \"${name}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
  if(expected STREQUAL "" AND error STREQUAL "")
    message(SEND_ERROR "family ${family}, version \"${version}\": refused without a reason")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "all image version cases pass")
endif()
