# Controller firmware images supplied to the build. Each is filed under the
# resource name the program looks for on a controller that reports the given
# firmware version: type "QRS642" (family 13) or "QRS641" (family 10), name
# "FW" and the version's two numbers ("67.01" gives "FW6701"). The images
# are checked when they are built in: a file that is not an image of its
# family fails the build.

# One number of a version: two digits (00 to 99), or three (100 to 255).
set(QFW_VERSION_NUMBER_REGEX "([0-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])")

# qfw_image_resource_name(FAMILY VERSION OUT_NAME OUT_ERROR)
# The resource name of an image of family 13 or 10 filed under VERSION. When
# VERSION is not one the program can ask for, OUT_NAME is empty and
# OUT_ERROR says why.
function(qfw_image_resource_name family version out_name out_error)
  set(${out_name} "" PARENT_SCOPE)
  set(${out_error} "" PARENT_SCOPE)
  if(NOT version MATCHES "^${QFW_VERSION_NUMBER_REGEX}\\.${QFW_VERSION_NUMBER_REGEX}$")
    set(${out_error}
        "\"${version}\" is not a controller firmware version: two numbers with a dot between, each two digits (00 to 99) or three (100 to 255), such as 67.01"
        PARENT_SCOPE)
    return()
  endif()
  set(first "${CMAKE_MATCH_1}")
  set(second "${CMAKE_MATCH_2}")
  # A QRS641 names the image it wants by the first number alone (second
  # number 00), except firmware 18, which gives both; 02.55 is where every
  # other QRS641 falls back to.
  if(family EQUAL 10 AND NOT first STREQUAL "18" AND NOT second STREQUAL "00" AND NOT version STREQUAL "02.55")
    set(${out_error}
        "no QRS641 controller asks for an image of version ${version}: the version must be 18.xx, xx.00 or 02.55"
        PARENT_SCOPE)
    return()
  endif()
  set(${out_name} "FW${first}${second}" PARENT_SCOPE)
endfunction()

# qfw_supplied_images_source(OUTPUT FILE EMBEDDER COMMAND [EMBEDDER_TARGET TARGET]
#                            [ARCHIVE_TOOL COMMAND ARCHIVE_TOOL_TARGET TARGET]
#                            [FAMILY13_IMAGE FILE] [FAMILY13_VERSION VERSION]
#                            [FAMILY10_IMAGE FILE] [FAMILY10_VERSION VERSION])
# Checks the options at configure time (the versions are ones the program
# asks for, the files given exist) and adds the build step that checks the images
# and writes the source carrying them to OUTPUT. A relative image path is
# taken from the top of the source tree. A file that is a firmware archive
# (a cabinet: "MSCF") is checked by ARCHIVE_TOOL, which gives its payload
# to the embedder.
function(qfw_supplied_images_source)
  cmake_parse_arguments(ARG ""
    "OUTPUT;EMBEDDER;EMBEDDER_TARGET;ARCHIVE_TOOL;ARCHIVE_TOOL_TARGET;FAMILY13_IMAGE;FAMILY13_VERSION;FAMILY10_IMAGE;FAMILY10_VERSION"
    "" ${ARGN})
  set(arguments "")
  set(depends ${ARG_EMBEDDER_TARGET})
  foreach(family 13 10)
    set(option "QFW_FAMILY${family}_IMAGE")
    set(file "${ARG_FAMILY${family}_IMAGE}")
    if(family EQUAL 13)
      set(chip "QRS642")
    else()
      set(chip "QRS641")
    endif()
    qfw_image_resource_name(${family} "${ARG_FAMILY${family}_VERSION}" name error)
    if(error)
      message(FATAL_ERROR "${option}_VERSION: ${error}")
    endif()
    if(file STREQUAL "")
      if(family EQUAL 13)
        message(STATUS "No ${chip} firmware image given (${option}): the build carries the generated stand-in, "
                       "which is never written to a real bridge")
      endif()
      continue()
    endif()
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      message(FATAL_ERROR "${option}: no such file: ${file}")
    endif()
    message(STATUS "Embedding ${file} as the ${chip} firmware image ${name}")
    list(APPEND depends "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "4d534346" AND ARG_ARCHIVE_TOOL)
      set(payload "${CMAKE_CURRENT_BINARY_DIR}/family${family}-archive-payload.bin")
      add_custom_command(
        OUTPUT "${payload}"
        COMMAND ${ARG_ARCHIVE_TOOL} "${file}" "${payload}"
        DEPENDS "${file}" ${ARG_ARCHIVE_TOOL_TARGET}
        COMMENT "Checking the firmware archive ${file}"
        VERBATIM
      )
      set(file "${payload}")
      list(APPEND depends "${payload}")
    endif()
    list(APPEND arguments "--family${family}" "${file}" "${name}")
  endforeach()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${ARG_EMBEDDER} "${ARG_OUTPUT}" ${arguments}
    DEPENDS ${depends}
    COMMENT "Checking and embedding the supplied firmware images"
    VERBATIM
  )
endfunction()
