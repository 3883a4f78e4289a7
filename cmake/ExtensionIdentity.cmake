# Who may hand pages to Galvora from a browser, in one place: the browser extension's build and
# package read these, and so does the native host, which refuses every other caller.
#
# The Chromium extension id follows from the public key in the extension's manifest; the
# matching private key was thrown away, so the id cannot be taken over by a rebuilt extension.
set(GALVORA_EXTENSION_ID "pidmpkelbpoplckldgmfgicfkdpcecoa")
# What Chromium passes to the host as its first argument, and what the host manifest allows.
set(GALVORA_EXTENSION_ORIGIN "chrome-extension://${GALVORA_EXTENSION_ID}/")
# The add-on id Firefox passes as the host's second argument.
set(GALVORA_FIREFOX_ID "galvora@norvale.example")
# The native messaging host's name (its manifest is "${GALVORA_HOST_NAME}.json").
set(GALVORA_HOST_NAME "example.norvale.galvora")
# Where the package installs the host program: not a command for users, so not on PATH. In the
# build tree the program lies beside `galvora` ($<TARGET_FILE:galvora-native-host>).
set(GALVORA_HOST_INSTALL_PATH "/usr/lib/galvora/galvora-native-host")
