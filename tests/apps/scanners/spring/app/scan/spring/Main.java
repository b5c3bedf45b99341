package scan.spring;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.springframework.context.annotation.AnnotationConfigApplicationContext;
import org.springframework.core.io.Resource;
import org.springframework.core.io.support.PathMatchingResourcePatternResolver;

/**
 * A Spring application whose components lie in two JARs and are found by component scanning,
 * and whose templates are found through a "classpath*:" pattern over both JARs. Prints one
 * fact a line; exits with the number of components found.
 */
public class Main {
    public static void main(String[] args) throws IOException {
        AnnotationConfigApplicationContext context = new AnnotationConfigApplicationContext(Config.class);
        List<String> components = new ArrayList<String>();
        for (String name : context.getBeanDefinitionNames()) {
            Object bean = context.getBean(name);
            if (bean.getClass().getName().startsWith("scan.spring.parts.")) {
                components.add(name + "=" + bean);
            }
        }
        Collections.sort(components);
        System.out.println("components " + components);
        PathMatchingResourcePatternResolver resolver = new PathMatchingResourcePatternResolver();
        List<String> templates = new ArrayList<String>();
        for (Resource template : resolver.getResources("classpath*:templates/*.txt")) {
            templates.add(template.getFilename() + ":" + text(template));
        }
        Collections.sort(templates);
        System.out.println("templates " + templates);
        List<String> classes = new ArrayList<String>();
        for (Resource found : resolver.getResources("classpath*:scan/spring/parts/**/*.class")) {
            classes.add(found.getFilename());
        }
        Collections.sort(classes);
        System.out.println("class files " + classes);
        context.close();
        System.exit(components.size());
    }

    private static String text(Resource resource) throws IOException {
        InputStream in = resource.getInputStream();
        try {
            StringBuilder text = new StringBuilder();
            int c;
            while ((c = in.read()) >= 0) {
                text.append((char) c);
            }
            return text.toString().trim();
        } finally {
            in.close();
        }
    }
}
