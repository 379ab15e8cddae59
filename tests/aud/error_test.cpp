// Error names, texts, the printable message and the two mappings of system
// error numbers.
#include "aud/aud_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

// Every code from 0 through AUD_ERR_BANDWIDTH_EXCEEDED must have both a name and a text, so a gap
// anywhere in the tables fails here.
TEST(AudError, EveryCodeHasNameAndTextWithoutGaps)
{
	for (aud_error c = 0; c <= AUD_ERR_BANDWIDTH_EXCEEDED; c++)
	{
		EXPECT_NE(aud_error_get_name(c), nullptr) << c;
		EXPECT_NE(aud_error_get_text(c), nullptr) << c;
	}
	// Codes outside the tables get null, not a fallback string.
	EXPECT_EQ(aud_error_get_name(52), nullptr);
	EXPECT_EQ(aud_error_get_text(0xFFFFFFFFu), nullptr);
	EXPECT_STREQ(aud_error_get_name(AUD_ERR_BANDWIDTH_EXCEEDED), "BANDWIDTH_EXCEEDED");
	EXPECT_STREQ(aud_error_get_text(AUD_ERR_ACCES), "access");
	EXPECT_STREQ(aud_error_get_text(AUD_ERR_CONNREFUSED), "connection refused");
	EXPECT_STREQ(aud_error_get_name(AUD_ERR_NOTINITIALISED), "NOTINITIALISED");
}

// The message is built as the text, then the code in at least four hex digits, then its name.
// AUD_SUCCESS is the exception and prints its text alone.
TEST(AudError, MessageForms)
{
	char buf[AUD_ERROR_MESSAGE_SIZE];
	EXPECT_STREQ(aud_error_get_message(AUD_SUCCESS, buf), "success");
	EXPECT_STREQ(aud_error_get_message(AUD_ERR_NOMEMORY, buf), "out of memory: (0x0006=NOMEMORY)");
	EXPECT_STREQ(aud_error_get_message(AUD_ERR_INVALIDPARAMETER, buf), "invalid parameter: (0x0003=INVALIDPARAMETER)");
	// An unknown code prints "(null)" for both its text and its name. Its hex field grows past
	// four digits when needed, as 0x12345 shows.
	EXPECT_STREQ(aud_error_get_message(52, buf), "(null): (0x0034=(null))");
	EXPECT_STREQ(aud_error_get_message(0x12345, buf), "(null): (0x12345=(null))");
}

#ifdef _WIN32
// Windows: the text comes from the last system error, which ends in a line break, and the number
// follows in hex. Reading it does not change GetLastError.
TEST(AudError, SystemMessageUsesTheLastWindowsError)
{
	char buf[AUD_ERROR_MESSAGE_SIZE];
	SetLastError(ERROR_ACCESS_DENIED);
	const std::string message = aud_error_get_message(AUD_ERR_SYSTEM, buf);
	// The system's own text, line break and all, between the two fixed parts.
	const std::string head = "System error: ", tail = ": (0x0005)";
	ASSERT_GT(message.size(), head.size() + tail.size());
	EXPECT_EQ(message.compare(0, head.size(), head), 0) << message;
	EXPECT_EQ(message.compare(message.size() - tail.size(), tail.size(), tail), 0) << message;
	const std::string text = message.substr(head.size(), message.size() - head.size() - tail.size());
	EXPECT_EQ(text.back(), '\n') << message;
	EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED); // reading it changes nothing
	SetLastError(0);
	// A last error of 0 leaves the text part empty.
	EXPECT_STREQ(aud_error_get_message(AUD_ERR_SYSTEM, buf), "System error: : (0x0000)");
	SetLastError(10061); // WSAECONNREFUSED, printed in hexadecimal
	// 10061 is printed as 0x274d, in lowercase hex.
	EXPECT_NE(std::string(aud_error_get_message(AUD_ERR_SYSTEM, buf)).find(": (0x274d)"), std::string::npos);
}
#else
// POSIX: the text is strerror(errno) followed by errno in four hex digits. errno is left
// unchanged, and errno 0 gives an empty text rather than strerror(0).
TEST(AudError, SystemMessageUsesTheLastErrno)
{
	char buf[AUD_ERROR_MESSAGE_SIZE];
	errno = ECONNREFUSED;
	std::string expected = std::string("System error: ") + strerror(ECONNREFUSED) + ": (0x006f)";
	EXPECT_EQ(aud_error_get_message(AUD_ERR_SYSTEM, buf), expected);
	EXPECT_EQ(errno, ECONNREFUSED);
	errno = 0;
	EXPECT_STREQ(aud_error_get_message(AUD_ERR_SYSTEM, buf), "System error: : (0x0000)");
}
#endif

// Some entries match on the low 16 bits. For example, 0x800706D9 has low bits 0x6D9 = 1753 and
// maps to NOTRUNNING, while a bare 1753 falls through to SYSTEM. 0xFFFF0000 has low bits 0 and so
// maps to success. Unmatched numbers map to SYSTEM.
TEST(AudError, FromSystemWalksTheTableInOrder)
{
	struct Case
	{
		uint32_t number;
		aud_error code;
	} cases[] = {
		{0, AUD_SUCCESS},
		{10035, AUD_ERR_TIMEDOUT}, // would block
		{10060, AUD_ERR_TIMEDOUT},
		{0x80070057u, AUD_ERR_INVALIDPARAMETER}, // HRESULT of 87
		{123, AUD_ERR_INVALIDPARAMETER},
		{8, AUD_ERR_NOMEMORY},
		{192, AUD_ERR_INTERRUPTED},
		{10054, AUD_ERR_CONNRESET},
		{10061, AUD_ERR_CONNREFUSED},
		{31, AUD_ERR_NETUNREACH},
		{1231, AUD_ERR_NETUNREACH},
		{11004, AUD_ERR_NODATA},
		{11002, AUD_ERR_TRYAGAIN},
		{5010, AUD_ERR_ALREADY},
		{1060, AUD_ERR_NOTFOUND},
		{0x800706D9u, AUD_ERR_NOTRUNNING},
		{1753, AUD_ERR_SYSTEM}, // full-width entries match only themselves
		{0xE000020Bu, AUD_ERR_NOTFOUND},
		{0x0000020Bu, AUD_ERR_SYSTEM},
		{0xFFFF0000u, AUD_SUCCESS}, // low 16 bits are 0
		{4242, AUD_ERR_SYSTEM},
	};
	for (const Case &c : cases)
	{
		EXPECT_EQ(aud_error_from_system(c.number), c.code) << c.number;
	}
}

#ifndef _WIN32
// EAGAIN, EWOULDBLOCK and ETIMEDOUT all map to TIMEDOUT. An errno with no entry, such as EXDEV,
// maps to SYSTEM.
TEST(AudError, FromErrno)
{
	struct Case
	{
		int err;
		aud_error code;
	} cases[] = {
		{0, AUD_SUCCESS},
		{ECONNREFUSED, AUD_ERR_CONNREFUSED},
		{EAGAIN, AUD_ERR_TIMEDOUT},
		{EWOULDBLOCK, AUD_ERR_TIMEDOUT},
		{EINTR, AUD_ERR_INTERRUPTED},
		{ECONNRESET, AUD_ERR_CONNRESET},
		{EMSGSIZE, AUD_ERR_MSGSIZE},
		{ENOMEM, AUD_ERR_NOMEMORY},
		{EINVAL, AUD_ERR_INVALIDPARAMETER},
		{EADDRINUSE, AUD_ERR_ADDRINUSE},
		{EACCES, AUD_ERR_ACCES},
		{ENETUNREACH, AUD_ERR_NETUNREACH},
		{EHOSTUNREACH, AUD_ERR_HOSTUNREACH},
		{ENOBUFS, AUD_ERR_NOBUFS},
		{ENOTCONN, AUD_ERR_NOTCONN},
		{EBADF, AUD_ERR_BADF},
		{ENOTSOCK, AUD_ERR_NOTSOCK},
		{EADDRNOTAVAIL, AUD_ERR_ADDRNOTAVAIL},
		{EAFNOSUPPORT, AUD_ERR_AFNOSUPPORT},
		{EMFILE, AUD_ERR_MFILE},
		{ETIMEDOUT, AUD_ERR_TIMEDOUT},
		{EXDEV, AUD_ERR_SYSTEM},
	};
	for (const Case &c : cases)
	{
		EXPECT_EQ(aud_error_from_errno(c.err), c.code) << c.err;
	}
}
#endif
