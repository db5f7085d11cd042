// Streams one chat completion through the official OpenAI Node SDK, `repeats` times, from the
// OpenAI-compatible server at BASE_URL, and prints the process's CPU seconds spent on the
// streams (start-up and the SDK's loading are not in it) and the chunks of one stream:
//   node stream.mjs BASE_URL REPEATS
import OpenAI from "openai";

const [baseURL, repeatsText] = process.argv.slice(2);
const repeats = Number(repeatsText ?? "1");
const client = new OpenAI({ apiKey: "sk-bench", baseURL: `${baseURL}/v1`, maxRetries: 0 });

async function streamOnce() {
  const stream = await client.chat.completions.create({
    model: "bench",
    messages: [{ role: "user", content: "Say a lot." }],
    stream: true,
  });
  let chunks = 0;
  let answer = "";
  for await (const chunk of stream) {
    chunks += 1;
    answer += chunk.choices[0]?.delta?.content ?? "";
  }
  return { chunks, answer };
}

await streamOnce(); // warms the connection and the JIT, as a running app would be
const before = process.cpuUsage();
let chunks = 0;
for (let i = 0; i < repeats; i += 1) chunks = (await streamOnce()).chunks;
const used = process.cpuUsage(before);
console.log(`${(used.user + used.system) / 1e6} ${chunks}`);
