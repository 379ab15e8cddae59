/* The stack's logger and its bounded formatter.
 *
 * A logger formats a message once if its level passes the gate level, then
 * writes it to each destination (standard output, standard error, debug
 * stream) whose own level admits it. Every level starts at "None", so a new
 * logger writes nothing until a developer raises its levels.
 *
 * The debug stream on Linux goes to syslog at LOG_DEBUG by default (the
 * nearest thing to a debugger's string channel); a sink can replace it. */
#ifndef AUD_LOG_H
#define AUD_LOG_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define AUD_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define AUD_PRINTF_FORMAT(f, a)
#endif

typedef uint32_t aud_log_level;

enum
{
	AUD_LOG_NONE = 0,
	AUD_LOG_CRITICAL = 1,
	AUD_LOG_ERROR = 2,
	AUD_LOG_WARNING = 3,
	AUD_LOG_NOTICE = 4,
	AUD_LOG_INFO = 5,
	AUD_LOG_DEBUG = 6,
	AUD_LOG_VERBOSE = 7
};

typedef enum aud_log_destination
{
	AUD_LOG_DEST_STDOUT = 0,
	AUD_LOG_DEST_STDERR = 1,
	AUD_LOG_DEST_DEBUG = 2
} aud_log_destination;

#define AUD_LOG_DEST_COUNT 3
#define AUD_LOG_IDENT_MAX 127     /* characters of the ident */
#define AUD_LOG_BUFFER_SIZE 16384 /* message buffer, bytes */

typedef struct aud_logger aud_logger;

/* Receives each debug-stream message (already in its final form). */
typedef void (*aud_log_debug_sink)(void *context, const char *text);

/* A logger with every level at "None", an empty ident, timestamps on for
 * standard output and standard error and off for the debug stream. */
aud_error aud_logger_new(aud_logger **out);
void aud_logger_delete(aud_logger *logger);

/* Sets the ident (cut to AUD_LOG_IDENT_MAX characters; NULL empties it). */
aud_error aud_logger_set_ident(aud_logger *logger, const char *ident);
const char *aud_logger_get_ident(const aud_logger *logger);

/* The highest level that is formatted at all. */
aud_error aud_logger_set_gate_level(aud_logger *logger, aud_log_level level);
aud_log_level aud_logger_get_gate_level(const aud_logger *logger);

/* The highest level written to one destination. */
aud_error aud_logger_set_level(aud_logger *logger, aud_log_destination dest, aud_log_level level);
aud_log_level aud_logger_get_level(const aud_logger *logger, aud_log_destination dest);

/* Whether a destination's lines start with a timestamp. */
aud_error aud_logger_set_timestamp(aud_logger *logger, aud_log_destination dest, bool on);

/* Streams used for the standard-output and standard-error destinations
 * (NULL restores stdout / stderr). For tests and embedding. */
aud_error aud_logger_set_streams(aud_logger *logger, FILE *out, FILE *err);

/* Replaces where debug-stream messages go (NULL sink restores syslog). */
aud_error aud_logger_set_debug_sink(aud_logger *logger, aud_log_debug_sink sink, void *context);

/* Formats and writes one message. Nothing when logger is NULL or level is
 * above the gate level. Messages begin with the operation's name:
 * aud_log(l, AUD_LOG_DEBUG, "%s: starting\n", __func__). */
void aud_log(aud_logger *logger, aud_log_level level, const char *format, ...) AUD_PRINTF_FORMAT(3, 4);
void aud_vlog(aud_logger *logger, aud_log_level level, const char *format, va_list args);

/* "None", "Critical", "Error", "Warning", "Notice", "Info", "Debug",
 * "Verbose"; "Undef" above 7. */
const char *aud_log_level_name(aud_log_level level);

/* The bounded formatter: snprintf's contract (at most size-1 characters and
 * a terminating zero; nothing without a buffer or with size 0; returns the
 * length the whole text needs, or -1 on a formatting failure). A backslash
 * followed by a C-escape character (" ' ? \ a b f n r t v) in the format is
 * copied as those two characters. */
int aud_snprintf(char *buf, size_t size, const char *format, ...) AUD_PRINTF_FORMAT(3, 4);
int aud_vsnprintf(char *buf, size_t size, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
