# Non-secret defaults of the deployment settings. Secrets are never compiled in:
# they come from the deployment settings file at run time.
set(CANTILUNE_APPLICATION_NAME "Cantilune" CACHE STRING "Application name (folders, log and dump files)")

# Defaults that a deployment settings file may override, key by key. Hosts may carry ":port".
set(CANTILUNE_WEB_HOST "" CACHE STRING "Default host of the web service")
set(CANTILUNE_CONTENT_HOST "" CACHE STRING "Default host of the object store's content bucket")
set(CANTILUNE_PREVIEW_CONTENT_HOST "" CACHE STRING "Default host that serves song previews")
set(CANTILUNE_CONTENT_BUCKET "" CACHE STRING "Default name of the object store's content bucket")
set(CANTILUNE_MAIL_HOST "" CACHE STRING "Default host of the diagnostics mail server")
set(CANTILUNE_MAIL_EHLO_NAME "" CACHE STRING "Host name the diagnostics mail client announces (EHLO)")
set(CANTILUNE_SUPPORT_ADDRESS "" CACHE STRING "Default e-mail address of support")
set(CANTILUNE_DIAGNOSTICS_RECIPIENT "" CACHE STRING "Default recipient of diagnostics mail")
# The acknowledgements screen's texts.
set(CANTILUNE_RIGHTS_NOTICE "Copyright Cantilune. All rights reserved." CACHE STRING
  "The product's rights notice")
set(CANTILUNE_MUSIC_PRODUCTION_CREDIT "The Cantilune music team" CACHE STRING "Who produced the music")
set(CANTILUNE_APPLICATION_DEVELOPMENT_CREDIT "The Cantilune developers" CACHE STRING "Who developed the program")

configure_file(${CMAKE_CURRENT_LIST_DIR}/DeploymentDefaults.inc.in
  ${CMAKE_BINARY_DIR}/generated/core/DeploymentDefaults.inc @ONLY)
