# Non-secret defaults of the deployment settings. Secrets are never compiled in:
# they come from the deployment settings file at run time.
set(CANTILUNE_APPLICATION_NAME "Cantilune" CACHE STRING "Application name (folders, log and dump files)")
