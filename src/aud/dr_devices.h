/* The routing-devices object: created on the environment at start-up, given
 * the application's context, deleted at shutdown. No routing device is ever
 * opened. Creation looks up the loopback interface, opens one idle
 * non-blocking UDP socket registered with the event loop, allocates 16
 * receive buffers of 1,472 bytes and registers for domain changes. */
#ifndef DR_DEVICES_H
#define DR_DEVICES_H

#include "aud/aud_error.h"
#include "aud/aud_socket.h"
#include "aud/medianet_env.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DR_DEVICES_RX_BUFFERS 16
#define DR_DEVICES_RX_BUFFER_SIZE 1472

typedef struct dr_devices dr_devices;

/* INVALIDPARAMETER without env or out; NOMEMORY; a socket error; NOTFOUND
 * without a loopback interface. Nothing is left behind on failure. */
aud_error dr_devices_new_medianet(medianet_env *env, dr_devices **out);

aud_error dr_devices_set_context(dr_devices *devices, void *context);
void *dr_devices_get_context(const dr_devices *devices);

/* The idle socket (AUD_SOCKET_INVALID for NULL). */
aud_socket dr_devices_get_socket(const dr_devices *devices);

/* Unregisters and closes the socket, frees the buffers, detaches. NULL is
 * accepted. */
void dr_devices_delete(dr_devices *devices);

#ifdef __cplusplus
}
#endif

#endif
