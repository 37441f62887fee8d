# The hosted application's start address is the one deployment setting.
# Without one, the program is built against the local demo (demo/), served on
# loopback with a throwaway certificate that only this build trusts.
set(TIDEWELL_DEMO_URL "https://localhost:47443/")
set(TIDEWELL_APP_URL "${TIDEWELL_DEMO_URL}" CACHE STRING
    "Start address of the hosted web application: an https URL whose path is /")
set(TIDEWELL_TRUSTED_CERT "" CACHE FILEPATH
    "PEM certificate that this build trusts for the start address's host (test and demo builds only)")

# Only the canonical form is accepted, so that the address compiled into the
# program, its origin and the opening page's forwarding address agree byte for
# byte: lower-case host, no default port, path "/", no query or fragment.
set(_host_re "([a-z0-9]([a-z0-9-]*[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*")
if(NOT TIDEWELL_APP_URL MATCHES "^https://${_host_re}(:[0-9]+)?/$")
  message(FATAL_ERROR
    "TIDEWELL_APP_URL must be an https URL whose path is \"/\", with a lower-case ASCII host, "
    "for example https://app.example.com/ (got \"${TIDEWELL_APP_URL}\")")
endif()
if(TIDEWELL_APP_URL MATCHES ":([0-9]+)/$")
  set(_port "${CMAKE_MATCH_1}")
  if(_port STREQUAL "443" OR _port MATCHES "^0" OR _port GREATER 65535)
    message(FATAL_ERROR "TIDEWELL_APP_URL: write the port without leading zeros, below 65536, "
                        "and leave out the default port 443 (got \"${TIDEWELL_APP_URL}\")")
  endif()
endif()
string(REGEX REPLACE "/$" "" TIDEWELL_APP_ORIGIN "${TIDEWELL_APP_URL}")
string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" TIDEWELL_APP_HOST "${TIDEWELL_APP_URL}")

set(TIDEWELL_CERT_DIR "${CMAKE_BINARY_DIR}/certs")
if(TIDEWELL_APP_URL STREQUAL TIDEWELL_DEMO_URL AND TIDEWELL_TRUSTED_CERT STREQUAL "")
  # Throwaway loopback certificate for the demo and the tests; made once per build tree.
  if(NOT EXISTS "${TIDEWELL_CERT_DIR}/cert.pem")
    file(MAKE_DIRECTORY "${TIDEWELL_CERT_DIR}")
    find_program(OPENSSL_EXE openssl REQUIRED)
    execute_process(
      COMMAND ${OPENSSL_EXE} req -x509 -newkey rsa:2048 -nodes -days 3650
              -keyout "${TIDEWELL_CERT_DIR}/key.pem" -out "${TIDEWELL_CERT_DIR}/cert.pem"
              -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not make the loopback certificate with openssl")
    endif()
  endif()
  set(TIDEWELL_EFFECTIVE_CERT "${TIDEWELL_CERT_DIR}/cert.pem")
else()
  set(TIDEWELL_EFFECTIVE_CERT "${TIDEWELL_TRUSTED_CERT}")
endif()
message(STATUS "Tidewell start address: ${TIDEWELL_APP_URL}")
