// Tool calls through the SDK client, unwrapped into the tool's JSON reply.
import assert from 'node:assert/strict';

// The reply travels as the last content item (text holding JSON); images come first.
export async function callTool(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content.at(-1);
  assert.equal(text.type, 'text', `${name}: the last content item is not text`);
  return {
    reply: JSON.parse(text.text),
    images: result.content.slice(0, -1),
    isError: result.isError === true,
  };
}

// A call that must succeed; its reply.
export async function callToolOk(client, name, args = {}) {
  const { reply, isError } = await callTool(client, name, args);
  assert.equal(isError, false, `${name} failed: ${JSON.stringify(reply)}`);
  assert.equal(reply.success, true, `${name} did not report success: ${JSON.stringify(reply)}`);
  return reply;
}
