# Builds the web UI into ui/dist: installs its packages from the lock file when they are
# missing, then runs its build. Called by the build of src/app/ when a UI source changed.
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()
if(DEFINED OUT_DIR)
  # A copy for the window tests, against the fake cloud service at TEST_PRODUCTION.
  set(ENV{TAV_UI_TEST_PRODUCTION} "${TEST_PRODUCTION}")
  execute_process(COMMAND npx vite build --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
                  WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND npm run build --silent
                  WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()
file(TOUCH "${STAMP}")
