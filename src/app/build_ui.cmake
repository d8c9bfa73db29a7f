# Builds the web UI into ui/dist: installs its packages from the lock file unless they are
# installed as it pins them, then runs its build. Called by the build of src/app/ when a UI
# source changed.
execute_process(COMMAND bash "${UI_DIR}/../scripts/install-ui-packages.sh"
                COMMAND_ERROR_IS_FATAL ANY)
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
