# Builds the web UI into ui/dist: installs its packages from the lock file when they are
# missing, then runs its build. Called by the build of app/ when a UI source changed.
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND npm run build --silent
                WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
file(TOUCH "${STAMP}")
