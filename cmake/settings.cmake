# The build settings shared with the web UI's build live in config/build-settings.json (read
# into TAV_SETTINGS_JSON before project()). This turns them into a generated header,
# <build_settings.h>.
set(TAV_SETTINGS_FILE ${PROJECT_SOURCE_DIR}/config/build-settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAV_SETTINGS_FILE})

# A setting's text as the body of a C++ string literal.
function(tav_escape_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(key product_name version PRODUCTION invoice_base_url update_host update_publisher
            dev_server_origin)
  string(JSON value GET "${TAV_SETTINGS_JSON}" ${key})
  string(TOUPPER "${key}" upper)
  tav_escape_literal(TAV_SETTING_${upper} "${value}")
endforeach()

# Page origins are compared whole with what browsers send, so these two must be written as
# origins are: lower case, no default port, no path.
foreach(key PRODUCTION dev_server_origin)
  string(JSON value GET "${TAV_SETTINGS_JSON}" ${key})
  if(NOT value MATCHES "^[a-z][a-z0-9+.-]*://[a-z0-9.-]+(:[0-9]+)?$" OR value MATCHES "^http://[^/]*:80$"
     OR value MATCHES "^https://[^/]*:443$")
    message(FATAL_ERROR "${TAV_SETTINGS_FILE}: ${key} must be an origin (scheme://host[:port], "
                        "lower case, no default port, no path), not \"${value}\"")
  endif()
endforeach()

string(JSON count LENGTH "${TAV_SETTINGS_JSON}" connectivity_endpoints)
if(count EQUAL 0)
  message(FATAL_ERROR "${TAV_SETTINGS_FILE}: connectivity_endpoints names no endpoint")
endif()
math(EXPR last "${count} - 1")
set(TAV_SETTING_CONNECTIVITY_ENDPOINTS "")
foreach(i RANGE ${last})
  string(JSON endpoint GET "${TAV_SETTINGS_JSON}" connectivity_endpoints ${i})
  tav_escape_literal(endpoint "${endpoint}")
  string(APPEND TAV_SETTING_CONNECTIVITY_ENDPOINTS "\"${endpoint}\", ")
endforeach()

option(TAV_DEVELOPMENT "Development build: also trust the UI development server's origin" OFF)
if(TAV_DEVELOPMENT)
  set(TAV_DEVELOPMENT_VALUE true)
else()
  set(TAV_DEVELOPMENT_VALUE false)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(tav_settings INTERFACE)
target_include_directories(tav_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)
