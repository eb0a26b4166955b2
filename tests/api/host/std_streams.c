/* A C host that captures what programs print: the host's writer gathers the
 * bytes, its flusher counts the hand-overs, and a second installation takes
 * over the stream from the first. The class of a value is read as a C host
 * reads it. */
#include <stdint.h>
#include <string.h>

#include "HostSuite.h"

typedef struct {
  char bytes[256];
  int length;
  int writes;
  int flushes;
} Capture;

static void captureWrite(VnmModeler* modeler, const char* bytes, int size, void* userData) {
  Capture* capture = (Capture*)userData;
  (void)modeler;
  if (capture->length + size < (int)sizeof capture->bytes) {
    memcpy(capture->bytes + capture->length, bytes, (size_t)size);
    capture->length += size;
    capture->bytes[capture->length] = '\0';
  }
  ++capture->writes;
}

static void captureFlush(VnmModeler* modeler, void* userData) {
  (void)modeler;
  ++((Capture*)userData)->flushes;
}

static VnmReference* refOf(VnmData data) { return (VnmReference*)(uintptr_t)data.value; }

static void testCapturedOutput(void) {
  VnmModeler* modeler = vnm_create_modeler();
  VnmData module = vnm_create_module(modeler, "host");
  Capture first = {{0}, 0, 0, 0};
  Capture second = {{0}, 0, 0, 0};
  HOST_EXPECT_NO_ERROR();

  hostCase = "println of a text and an integer";
  vnm_set_std_stream(modeler, 1, &captureWrite, &captureFlush, &first);
  vnm_eval(refOf(module), "println(\"hi\", 2)");
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_TEXT(first.bytes, "hi2\r\n");
  /* one hand-over per value, after the values, after the line end, at the end */
  HOST_CHECK_INT(first.writes, 5);
  HOST_CHECK_INT(first.flushes, 5);

  hostCase = "a second writer takes over";
  vnm_set_std_stream(modeler, 1, &captureWrite, &captureFlush, &second);
  vnm_eval(refOf(module), "print(7)");
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_TEXT(second.bytes, "7");
  HOST_CHECK_INT(first.writes, 5);

  hostCase = "a null writer";
  vnm_set_std_stream(modeler, 2, NULL, &captureFlush, &first);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, "Argument writer cannot be null.", "vnm_set_std_stream");

  hostCase = "the class of an integer";
  {
    VnmData integer = {5, 1};
    VnmData cls = vnm_get_class(integer);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, "The value is not an object.", "vnm_get_class");
    HOST_CHECK_INT(cls.type, 0);
  }

  hostCase = "the class of a module";
  {
    char name[32] = {0};
    VnmData cls = vnm_get_class(module);
    HOST_CHECK_INT(vnm_type(cls.type), VNM_TYPE_CLASS);
    HOST_CHECK_INT(vnm_class_name(refOf(cls), name, (int)sizeof name), 6);
    HOST_CHECK_TEXT(name, "module");
    HOST_EXPECT_NO_ERROR();
  }
  vnm_delete_modeler(modeler);
}

int main(void) {
  testCapturedOutput();
  return hostFinish();
}
