# Who the browser extension is and where its native host lives: the one place the host's caller
# check, the host manifests and the packaged extension read them from.
set(GALVORA_EXTENSION_ID pidmpkelbpoplckldgmfgicfkdpcecoa)
set(GALVORA_EXTENSION_ORIGIN "chrome-extension://${GALVORA_EXTENSION_ID}/")
set(GALVORA_FIREFOX_ID galvora@norvale.example)
set(GALVORA_HOST_NAME example.norvale.galvora)
set(GALVORA_HOST_INSTALL_PATH /usr/lib/galvora/galvora-native-host)
