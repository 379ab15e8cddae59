/* What the Windows platform start-up keeps for the socket layer. */
#ifndef AUD_PLATFORM_WIN_H
#define AUD_PLATFORM_WIN_H

#include "aud/aud_socket.h"

#include <mswsock.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The message-receive extension fetched at start-up, or NULL when Winsock
 * did not start or did not hand it out. */
LPFN_WSARECVMSG aud_platform_win_recvmsg(void);

#ifdef __cplusplus
}
#endif

#endif
