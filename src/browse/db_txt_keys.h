/* DNS-SD service types and TXT keys of media-network device adverts.
 *
 * Publishers (the simulator, tests) use these names with db_txt_builder to
 * build the TXT record they pass to DNSServiceRegister; the readers
 * db_media_txt and db_conmon_txt look for the same keys. Keys are matched
 * without regard to case; the first entry of a key counts.
 *
 * Media device ("_netaudio-arc._udp."):
 *   arcp_vers, arcp_min, router_vers   version "a.b.c"        e.g. "2.8.1"
 *   router_info                        text (node keeps 63)   e.g. "quen-sim"
 *   mf, model                          8-byte identifier      "Quen" or "_0011aabb"
 *   router_debug                       text (not kept)
 *
 * Conmon device ("_netaudio-cmc._udp."):
 *   cmcp_vers, cmcp_min, server_vers   version "a.b.c"
 *   id                                 16 hex digits          "0011223344556677"
 *   process                            decimal 0-65535        "0"
 *   vid, mf, model                     8-byte identifier
 *   vba                                quad "a.b.c.d"         "1.0.0.0"
 *   channels                           hexadecimal, 32 bits   "1f" (= 31)
 *
 * 8-byte identifier: either "_" followed by an even number (up to 16) of hex
 * digits, two per byte, zero-padded; or up to 8 characters taken as bytes,
 * zero-padded. */
#ifndef DB_TXT_KEYS_H
#define DB_TXT_KEYS_H

#ifdef __cplusplus
extern "C" {
#endif

#define DB_SERVICE_MEDIA_DEVICE "_netaudio-arc._udp."
#define DB_SERVICE_MEDIA_CHANNEL "_netaudio-chan._udp."
#define DB_SERVICE_CONMON_DEVICE "_netaudio-cmc._udp."
/* Safe-mode and upgrade-mode service types, as their bytes. */
#define SAFE_MODE_SERVICE_TYPE "\x5f\x64\x61\x6e\x74\x65\x2d\x73\x61\x66\x65\x2e\x5f\x75\x64\x70\x2e"
#define DB_SERVICE_SAFE_MODE SAFE_MODE_SERVICE_TYPE
#define UPGRADE_MODE_SERVICE_TYPE "\x5f\x64\x61\x6e\x74\x65\x2d\x75\x70\x67\x72\x2e\x5f\x75\x64\x70\x2e"
#define DB_SERVICE_UPGRADE_MODE UPGRADE_MODE_SERVICE_TYPE
#define DB_SERVICE_VIA_DEVICE "_netaudio-via._tcp."

/* The domain every advert is browsed and published in. */
#define DB_SERVICE_DOMAIN "local"

#define DB_TXT_KEY_ARCP_VERS "arcp_vers"
#define DB_TXT_KEY_ARCP_MIN "arcp_min"
#define DB_TXT_KEY_ROUTER_VERS "router_vers"
#define DB_TXT_KEY_ROUTER_INFO "router_info"
#define DB_TXT_KEY_ROUTER_DEBUG "router_debug"

#define DB_TXT_KEY_CMCP_VERS "cmcp_vers"
#define DB_TXT_KEY_CMCP_MIN "cmcp_min"
#define DB_TXT_KEY_SERVER_VERS "server_vers"
#define DB_TXT_KEY_ID "id"
#define DB_TXT_KEY_PROCESS "process"
#define DB_TXT_KEY_VID "vid"
#define DB_TXT_KEY_VBA "vba"
#define DB_TXT_KEY_CHANNELS "channels"

/* Shared by both kinds. */
#define DB_TXT_KEY_MF "mf"
#define DB_TXT_KEY_MODEL "model"

#ifdef __cplusplus
}
#endif

#endif
