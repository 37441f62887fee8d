# The application's identity: the one place it is written down. The program's
# AppIdentity, the Linux desktop files and the macOS Info.plist are all
# generated from these values.
set(TIDEWELL_PRODUCT_NAME "Tidewell")
set(TIDEWELL_VERSION_TEXT "0.1.4")
set(TIDEWELL_IDENTIFIER "com.brinaco.tidewell")
set(TIDEWELL_AUTHORS "Brinaco")
set(TIDEWELL_DESCRIPTION "Tidewell Desktop")
set(TIDEWELL_PACKAGE_NAME "tidewell")
set(TIDEWELL_MAC_MINIMUM_SYSTEM_VERSION "10.13")
# Release date of this version (ISO 8601), for the AppStream release entry.
set(TIDEWELL_RELEASE_DATE "2026-12-17")
